#pragma once

#include <QByteArray>
#include <QString>

// Generates plate G-code shaped like what the slicer writes for the A1: a
// header block, a config block, the executable block with start G-code,
// layers of moves, head-wrap detection sections and the machine end G-code.
// Every line is made up here; the output is deterministic for a given spec.
namespace GcodeGenerator {

enum class MotorsOff {
    M84,         // "M84" on its own line
    M18,         // "M18 X Y Z"
    IndentedM84, // "  M84 X Y" indented by two blanks
    M73P100,     // no motors-off line, only "M73 P100 R0"
    None,        // neither: the block goes before the executable end
};

struct Spec {
    int layers = 4;
    // Sections with the removable detection visit, spread over the layers.
    int headWrapSections = 1;
    // Indent some of the visit lines by blanks, as some slicer versions do.
    bool indentVisit = false;
    // Finish-sound marker lines in the machine end G-code: 0, 1 or 2.
    int finishSounds = 2;
    MotorsOff motorsOff = MotorsOff::M84;
    bool machineEndMarker = true;
    // A Chinese comment line in the machine end, before the motors-off line.
    bool chineseComment = true;
    bool crlf = false;
    // Pads the layers with moves until the G-code is at least this long.
    qint64 targetBytes = 0;
    quint32 seed = 20240601;
};

QByteArray generate(const Spec& spec = Spec());

// One removable detection section from "; SKIPPABLE_START" to
// "; SKIPPABLE_END", every line ended by a line feed; `indent` prefixes some
// of the nine visit lines with blanks.
QByteArray headWrapSection(bool indent = false);

// Texts the tests look for.
inline constexpr char finishSoundLine[] = ";=====printer finish  sound=========";
inline constexpr char chineseCommentLine[] = "; 打印完成，关闭电机前等待热床冷却";

} // namespace GcodeGenerator
