#pragma once

#include "composer/platerror.h"

#include <QString>

// The one place where a failed system call is judged and becomes a sentence
// for the operator: what its errno says of the file or folder it was about
// (gone, not reachable for the moment, or refused), which step failed on
// which file or folder the operator knows (the account's data, the package,
// a slice, the destination), and why in words. The system's own text
// ("Input/output error") says neither where nor what to do, and a work
// file's path names nothing the operator knows.
namespace SystemError {

// What a failed call's errno says of the file or folder it was about.
enum class Meaning {
    // Nothing is there: the system said so (ENOENT, ENOTDIR). Only this
    // answer lets a store take a file for missing.
    Gone,
    // Nothing was learnt for the moment: a permission, a failing disk, a
    // stick, card or share that stopped answering, resources that ran short.
    // The same call may work later; the file is neither gone nor refused,
    // and nothing may be written over it or dropped for it.
    Passing,
    // An answer about the file or the request itself.
    Refused,
};

// Whether the failed call read or wrote. A read (a look at a file, its
// open, its bytes) that failed learnt nothing of what the file holds: only
// the system's "not there" and an answer about the entry itself (a folder
// or a link where a file must be) tell of it, and any other answer, one
// this table has no word for too, is passing, so that nothing is dropped or
// set aside for it. A write that failed refuses the change and keeps what
// was there; an answer this table has no word for is refused.
enum class Side { Reading, Writing };

Meaning meaning(int error, Side side);
// Gone on either side.
bool isGone(int error);
bool isPassing(int error, Side side);
// Passing because the disk, stick, card or share itself failed or stopped
// answering: what lies on it is out of reach.
bool isDisconnected(int error);
// No room left: the disk, or the user's quota on it, is full.
bool isFull(int error);
// No more bytes taken: the disk or the quota is full, or the file would
// pass the largest size the disk can store (4 GB on FAT).
bool refusesMoreBytes(int error);
// The current user may not read or write it.
bool isDenied(int error);
// The file system does not do what was asked (an exchange of two names, a
// link): nothing is wrong with the file.
bool isUnsupported(int error);
// A folder sync answered so by a file system that keeps no folder to sync:
// there the names reach the disk with the data, and nothing more can be
// asked.
bool takesNoFolderSync(int error);
// A change of mode answered so by a file system that changes no modes
// (FAT and exFAT keep none), rather than that this change failed.
bool changesNoMode(int error);
// An open or rename that makes a name answered so by a file system that
// cannot store the name: too long, or characters it does not take.
bool refusesName(int error);
// The same, or the answer FAT through FUSE gives to a name beyond ASCII
// (EPERM), which other file systems give for a permission: only when a
// plain name is taken in its place is the name the cause.
bool mayRefuseName(int error);

// Why a call failed, in words: "磁盘读写出错（…）", "磁盘空间已满", … For
// an errno without words of its own, the system's text with its number.
QString reason(int error);

// "<what>：<reason>。", where `what` says the step and names the file or
// folder, e.g. "无法写入账号资料 /home/…/Current". Passing (see
// PlateError::passing) when the errno means so on `side`; it carries the
// errno.
PlateError failure(const QString& what, int error, Side side = Side::Writing);
// The same for a finished sentence of the caller's own, which carries
// `error` and is passing when the errno means so on `side`.
PlateError said(const QString& sentence, int error, Side side = Side::Writing);

// For a helper that knows neither the step nor the file: the reason alone,
// carrying `error` (PlateError::systemError) for its caller to say, and
// passing when the errno means so on the side of the call that failed,
// which the helper knows.
PlateError reasonOnly(int error, Side side = Side::Writing);
// What a caller makes of a failure thrown from below: one carrying the
// reason alone becomes "<what>：<reason>。", passing as it was; any other,
// already said in full, stays as it is.
PlateError inStep(const PlateError& thrown, const QString& what);
// Throws what inStep() makes of `thrown`; one it leaves as it is goes on
// with its own type (an unconfirmed save stays one).
[[noreturn]] void raiseInStep(const PlateError& thrown, const QString& what);

} // namespace SystemError
