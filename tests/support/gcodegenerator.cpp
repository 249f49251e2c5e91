/*
 * Builds made-up plate G-code as one byte array, appended strictly in file order: header and
 * config blocks, start G-code, layers with detection sections between them, then the machine end.
 * One random generator, seeded from the spec, is handed by reference through the layers, so the
 * order and number of draws shape everything after them. All helpers append to the same buffer
 * with bare line feeds, and the CRLF form is made from the finished text in a single pass.
 */
#include "support/gcodegenerator.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

namespace GcodeGenerator {

namespace {

// Adds the line feed itself, so callers pass text without one; an empty text gives a blank line.
void line(QByteArray& out, const char* text) {
    out += text;
    out += '\n';
}

void startGcode(QByteArray& out) {
    for (const char* text : {
             "M73 P0 R42",
             "M201 X12000 Y12000 Z1500 E5000",
             "M203 X500 Y500 Z30 E30",
             "M204 P12000 R5000 T12000",
             "M205 X9.00 Y9.00 Z5.00 E3.00",
             ";===== machine: A1 =========================",
             ";===== start printer sound ==================",
             "M17",
             "M400 S1",
             "M1006 S1",
             "M1006 A0 B10 L100 C37 D10 M60 E37 F10 N60",
             "M1006 W",
             ";===== heatbed preheat ======================",
             "M104 S140",
             "M140 S65",
             "G90",
             "M83",
             "G28 X",
             "G91",
             "G1 Z5 F1200",
             "G90",
             "G0 X128 F30000",
             "G0 Y254 F3000",
             "G91",
             "G1 Z-5 F1200",
             "M109 S25 H140",
             "M17 E0.3",
             "M83",
             "G1 E10 F1200",
             "G1 E-0.5 F30",
             "M190 S65",
             "G28",
             "M109 S220",
             "; MACHINE_START_GCODE_END",
         })
        line(out, text);
}

void visit(QByteArray& out, bool indent) {
    const char* lines[] = {"M400",       "G90",         "M83",
                           "M204 S5000", "G0 Z2 F4000", "G0 X261 Y250 F20000",
                           "M400 P200",  "G39 S1",      "G0 Z2 F4000"};
    int index = 0;
    for (const char* text : lines) {
        // Indexes 1, 4 and 7 get the blanks: "G90", the first "G0 Z2 F4000" and "G39 S1". The
        // second "G0 Z2 F4000", at index 8, stays plain, so both forms of that line occur in one
        // visit.
        if (indent && index % 3 == 1)
            out += "  ";
        line(out, text);
        ++index;
    }
}

void layer(QByteArray& out, QRandomGenerator& random, int number, int moves, double z) {
    char buffer[128];
    line(out, "; CHANGE_LAYER");
    std::snprintf(buffer, sizeof buffer, "; Z_HEIGHT: %.2f", z);
    line(out, buffer);
    line(out, "; LAYER_HEIGHT: 0.2");
    line(out, "G1 E-.8 F1800");
    std::snprintf(buffer, sizeof buffer, "; layer num/total_layer_count: %d", number);
    line(out, buffer);
    line(out, "M622.1 S1 ; for prev firware, default turned on");
    line(out, "M1002 judge_flag timelapse_record_flag");
    line(out, "M622 J1");
    line(out, "M971 S11 C10 O0");
    line(out, "M623");
    // The travel height is 0.4 above the layer: layer 1 at 0.20 gives "G1 Z0.60 F30000".
    std::snprintf(buffer, sizeof buffer, "G1 Z%.2f F30000", z + 0.4);
    line(out, buffer);
    line(out, "; FEATURE: Outer wall");
    line(out, "; LINE_WIDTH: 0.42");
    line(out, "G1 F12000");
    // Both coordinates run from 20.00 to 235.99, as bounded(21600) yields 0 to 21599.
    for (int i = 0; i < moves; ++i) {
        // Coordinates stay on the A1's 256 mm bed.
        const double x = 20.0 + random.bounded(21600) / 100.0;
        const double y = 20.0 + random.bounded(21600) / 100.0;
        const double e = 0.01 + random.bounded(90000) / 100000.0;
        // The first move of a layer and each 97th after it sets a feed rate of 3000 to 11999
        // instead of extruding. The value of `e` is drawn before this choice, so such a move uses
        // four draws and the others three; changing that alters the output for every seed.
        if (i % 97 == 0)
            std::snprintf(buffer, sizeof buffer, "G1 X%.3f Y%.3f F%d", x, y,
                          3000 + int(random.bounded(9000)));
        else
            std::snprintf(buffer, sizeof buffer, "G1 X%.3f Y%.3f E%.5f", x, y, e);
        line(out, buffer);
    }
    line(out, "; WIPE_START");
    line(out, "G1 X128.5 Y128.5 E-.76 F24000");
    line(out, "; WIPE_END");
}

void machineEnd(QByteArray& out, const Spec& spec) {
    if (spec.machineEndMarker)
        line(out, "; MACHINE_END_GCODE_START");
    for (const char* text : {
             "; filament end gcode ",
             "M106 P3 S0",
             ";===== date: 20240601 =====================",
             "G392 S0 ;turn off nozzle clog detect",
             "M400 ; wait for buffer to clear",
             "G92 E0 ; zero the extruder",
             "G1 E-0.8 F1800 ; retract",
             "G1 Z12.5 F900 ; lower z a little",
             "G1 X0 Y128 F18000 ; move to safe pos",
             "G1 X-13.0 F3000 ; move to safe pos",
             "M140 S0 ; turn off bed",
             "M106 S0 ; turn off fan",
             "M106 P2 S0 ; turn off remote part cooling fan",
             "M106 P3 S0 ; turn off chamber cooling fan",
             "G1 E-4 F1800 ; retract before leaving the nozzle",
             "M104 S0 ; turn off hotend",
         })
        line(out, text);
    if (spec.chineseComment)
        line(out, chineseCommentLine);
    // The first marker is followed by its notes; values above 2 give the same text as 2.
    if (spec.finishSounds >= 1) {
        line(out, finishSoundLine);
        line(out, "M17");
        line(out, "M400 S1");
        line(out, "M1006 S1");
        line(out, "M1006 A53 B10 L99 C53 D10 M99 E53 F10 N99");
        line(out, "M1006 A57 B10 L99 C57 D10 M99 E57 F10 N99");
        line(out, "M1006 A0 B15 L0 C0 D15 M0 E0 F15 N0");
        line(out, "M1006 W");
    }
    // The second marker stands alone, with no notes before the next "M400".
    if (spec.finishSounds >= 2)
        line(out, finishSoundLine);
    line(out, "M400");
    line(out, "M17 X0.8 Y0.8 Z0.5 ; lower motor current");
    // The first three cases write a motors-off line and then "M73 P100 R0"; M73P100 keeps only the
    // latter. None writes P99 instead, so that a search for either text finds nothing.
    switch (spec.motorsOff) {
    case MotorsOff::M84:
        line(out, "M84");
        line(out, "M73 P100 R0");
        break;
    case MotorsOff::M18:
        line(out, "M18 X Y Z");
        line(out, "M73 P100 R0");
        break;
    case MotorsOff::IndentedM84:
        line(out, "  M84 X Y");
        line(out, "M73 P100 R0");
        break;
    case MotorsOff::M73P100:
        line(out, "M73 P100 R0");
        break;
    case MotorsOff::None:
        line(out, "M73 P99 R0");
        break;
    }
}

} // namespace

// The layers also contain "M622 J1" and "M623" pairs of their own, so only the SKIPPABLE lines and
// the SKIPTYPE line tell this section apart.
QByteArray headWrapSection(bool indent) {
    QByteArray out;
    line(out, "; SKIPPABLE_START");
    line(out, "; SKIPTYPE: head_wrap_detect");
    line(out, "M622.1 S1");
    line(out, "M1002 judge_flag g39_3rd_layer_detect_flag");
    line(out, "M622 J1");
    line(out, "; enable nozzle clog detect at 3rd layer");
    visit(out, indent);
    line(out, "M623");
    line(out, "; SKIPPABLE_END");
    return out;
}

QByteArray generate(const Spec& spec) {
    QRandomGenerator random(spec.seed);
    // A layer carries at most one section, so the layer count is raised to the section count: 4
    // layers with 6 sections become 6 layers.
    const int layers = std::max({spec.layers, spec.headWrapSections, 1});
    // Moves per layer: enough for the target size at roughly 30 bytes a move.
    int moves = 12;
    // With 1000000 target bytes and 4 layers this is 33333 / 4 + 1 = 8334 moves per layer. Small
    // targets keep the minimum of 12.
    if (spec.targetBytes > 0)
        moves = std::max<qint64>(12, spec.targetBytes / 30 / layers + 1);

    QByteArray out;
    // Only sets capacity, to spare regrowth; it neither pads nor limits the output.
    out.reserve(std::max<qint64>(spec.targetBytes + spec.targetBytes / 8, 16 * 1024));
    for (const char* text : {
             "; HEADER_BLOCK_START",
             "; BambuStudio 01.09.00.70",
             "; model printing time: 42m 10s; total estimated time: 48m 2s",
             "; total layer number: 40",
             "; total filament length [mm] : 3021.11",
             "; total filament volume [cm^3] : 7266.52",
             "; total filament weight [g] : 9.01",
             "; filament_density: 1.24",
             "; filament_diameter: 1.75",
             "; max_z_height: 8.00",
             "; HEADER_BLOCK_END",
             "",
             "; CONFIG_BLOCK_START",
             "; accel_to_decel_enable = 0",
             "; bed_temperature_formula = by_highest_temp",
             "; curr_bed_type = Textured PEI Plate",
             "; nozzle_diameter = 0.4",
             "; printer_model = Bambu Lab A1",
             "; printable_area = 0x0,256x0,256x256,0x256",
             "; CONFIG_BLOCK_END",
             "",
             "; EXECUTABLE_BLOCK_START",
         })
        line(out, text);
    startGcode(out);

    // Held in 64 bits so that the products below are too; a negative count means no sections.
    const qint64 sections = std::max(spec.headWrapSections, 0);
    // The running quotient number * sections / layers rises by at most one per layer, and each
    // rise places a section after that layer. With 4 layers and 2 sections it goes 0, 1, 1, 2, so
    // layers 2 and 4 get one; with 1 section only layer 4 does.
    for (int number = 1; number <= layers; ++number) {
        layer(out, random, number, moves, 0.2 * number);
        // Exactly `sections` sections, spread evenly over the layers.
        if (number * sections / layers > (number - 1) * sections / layers)
            out += headWrapSection(spec.indentVisit);
    }
    machineEnd(out, spec);
    line(out, "; EXECUTABLE_BLOCK_END");
    line(out, "");

    // Must come last, and only once: no line written above holds a carriage return, so each line
    // feed becomes exactly one pair.
    if (spec.crlf)
        out.replace("\n", "\r\n");
    return out;
}

} // namespace GcodeGenerator
