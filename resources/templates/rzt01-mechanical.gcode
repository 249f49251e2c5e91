;start change plate
; Zarvo plate swap for the RZT01 mechanical changer on the A1.
; The changer has no motor: the bed's own travel drives it. A slow stroke to
; the rear lets its lever lift the printed plate off; the stroke to the front
; draws the next plate onto the bed.
M400 ; let every queued move finish
G91 ; relative positioning for the lift only
G1 Z5 F600 ; lift the nozzle 5 mm clear of the finished part
G90 ; absolute positioning again
G1 X2 F12000 ; park the head at the left edge, away from the plate
G1 Y128 F6000 ; centre the bed before the strokes
M400 ; arrive before the strokes start
G1 Y250 F1200 ; slow stroke to the rear: the lever lifts the printed plate off
G4 S2 ; let the plate slide into the rack
G1 Y6 F1200 ; slow stroke to the front: the next plate is drawn on
G4 S2 ; let the plate settle on the magnets
G1 Y128 F3000 ; bring the bed back to the middle
M400 ; stand still before the next print starts
;end change plate
