;start change plate
; Zarvo plate swap for the RZT01 electric changer on the A1.
; The changer swaps the plate under its own power while the bed waits at the
; rear of its travel; the printer only clears the way and holds still.
M400 ; let every queued move finish
G91 ; relative positioning for the lift only
G1 Z5 F600 ; lift the nozzle 5 mm clear of the finished part
G90 ; absolute positioning again
G1 X2 F12000 ; park the head at the left edge, away from the plate
G1 Y250 F6000 ; bring the bed to the rear, where the changer takes the plate
M400 ; arrive before the changer starts
G4 S3 ; the changer detects the bed in place
G4 S40 ; the changer pulls the printed plate and pushes in an empty one
G1 Y128 F3000 ; bring the bed back to the middle, slowly with the new plate
M400 ; stand still before the next print starts
;end change plate
