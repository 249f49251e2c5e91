#pragma once

#include "composer/platerror.h"

#include <QString>

// The one place where a failed system call becomes a sentence for the
// operator: which step failed on which file or folder the operator knows
// (the account's data, the package, a slice, the destination), and why in
// words. The system's own text ("Input/output error") says neither where
// nor what to do, and a work file's path names nothing the operator knows.
namespace SystemError {

// Why a call failed, in words: "磁盘读写出错（…）", "磁盘空间已满", … For
// an errno without words of its own, the system's text with its number.
QString reason(int error);

// "<what>：<reason>。", where `what` says the step and names the file or
// folder, e.g. "无法写入账号资料 /home/…/Current". Passing (see
// PlateError::passing) when the errno tells of the moment.
PlateError failure(const QString& what, int error);

// For a helper that knows neither the step nor the file: the reason alone,
// carrying `error` (PlateError::systemError) for its caller to say.
PlateError reasonOnly(int error);
// What a caller makes of a failure thrown from below: one carrying the
// reason alone, or the system's bare text, becomes failure(what, …); any
// other, already said in full, stays as it is.
PlateError inStep(const PlateError& thrown, const QString& what);
// Throws what inStep() makes of `thrown`; one it leaves as it is goes on
// with its own type (an unconfirmed save stays one).
[[noreturn]] void raiseInStep(const PlateError& thrown, const QString& what);

} // namespace SystemError
