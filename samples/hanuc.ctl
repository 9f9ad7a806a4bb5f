; ==== korvan controller table: a generic three-axis machining centre ====
; Notes begin with ';' so that they match no setting; every line that matches
; no setting is ignored by the reader.
;
; ---- identity
NAME(MAX20)= HANUC 3-AXIS MC
NAME COLOR= 255,255,255, 0,0,160
PRODUCT= GENERIC
;
; ---- least increments and the decimal point
UNIT= 1/1000
UNIT(SCALE)= 1/1000
UNIT(DEG)= 1/1000
DECIMAL POINT= YES
;
; ---- modal state at program start
INITIAL PLANE= G17
RETURN LEVEL= G98
FEEDRATE= DIRECT
G92MODE= NORMAL
G49MODE= NORMAL
G00MODE= LINE
;
; ---- compensation and checks
ONLY G40= OFFSET
TOOL OFFSET MEMORY= C
CHECK RADIUS OFFSET= LIST+STOP
CHECK OVER OFFSET= YES
CHECK REVERSE ARC= YES
SMOOTH ANGLE= 2.0
R-TOLERANCE= 0.01
CHECK F0= YES
CODE CHECK= NO
;
; ---- text replaced in every program line before it is read
REPLACE "G05.1Q1" ""
REPLACE "G05.1Q0" ""
REPLACE 'M6 ' 'M06 '
;
; ---- stops
OPTIONAL BLOCK SKIP= 1,2
STOP OPTION= NORMAL
STOP CHARACTER= M00 M01
EOR= %
;
; ---- canned cycles
CYCLE(D)= 1.0
G73 CLEARANCE= 0.5
G83 CLEARANCE= 1.0
;
; ---- program storage and tapping
RUN TYPE= MEMORY
RIGID TAP= ON
;
; ---- offset memory: radius (D) and length (H) with wear, in mm
; The simulated control point is the tool's tip, so the length offsets are
; 0 (an entry not written is 0) and only a wear moves the tip: H02 leaves
; its slot 0.05 mm shallower.
MEMORY D01= 5.000000,0.000000
MEMORY D02= 3.000000,0.010000
MEMORY D11= 5.000000,-0.020000
MEMORY H02= 0.000000,0.050000
;
; ---- feed table, mm/min
MEMORY F01= 500
MEMORY F02= 1200
;
; ---- work offsets, mm
MEMORY EXOFS= (0.000000,0.000000,0.000000)
MEMORY G54= (-250.000000,-150.000000,-300.000000)
MEMORY G55= (-100.000000,-150.000000,-300.000000)
MEMORY G56= (0.000000,0.000000,-250.000000)
;
; ---- reference points, machine coordinates in mm
MEMORY REF-PT1= (0.000000,0.000000,0.000000)
MEMORY REF-PT2= (-500.000000,-400.000000,0.000000)
