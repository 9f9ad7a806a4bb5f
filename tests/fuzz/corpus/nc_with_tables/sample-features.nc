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
MEMORY D01= 5.000000,0.000000
MEMORY D02= 3.000000,0.010000
MEMORY D11= 5.000000,-0.020000
MEMORY H01= 120.000000,0.000000
MEMORY H02= 95.500000,0.050000
MEMORY H11= 110.250000,0.000000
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
@@@@
; korvan machine table: a three-axis vertical machining centre
; Lines that match no key are notes.
NAME= OGUMA MB-46V
ATC TYPE= DIRECT
TOOL CHANGE TIME= 2.5
;
; rapid traverse, mm/min, and its acceleration, m/s2
RAPID(X)= 36000
RAPID(Y)= 36000
RAPID(Z)= 30000
RAPID ACCELERATION(X)= 0.5
RAPID ACCELERATION(Y)= 0.5
RAPID ACCELERATION(Z)= 0.4
;
; cutting feed limits, mm/min, and their acceleration, m/s2
MAXIMUM FEEDRATE= 20000
MAXIMUM FEEDRATE(Z)= 15000
ACCELERATION(X)= 0.3
ACCELERATION(Y)= 0.3
ACCELERATION(Z)= 0.25
;
; heads on the spindle: square steps of width and height, mm
ATTACHMENT 1 SQUARE 160, 40, 120, 80
ATTACHMENT 2 SQUARE 200, 60
INI ATTACHMENT 1
@@@@
# korvan tool table for the sample programs
# Header: the default holder of every tool, read from an arbor file.
ATL = bt40-standard.atl
I 1
#
MAGAZINE 1
FLAT 20, 35 "Face mill D20"
LENGTH 60
PEN 1
OPT-F U 600, 40, 900, 20, 1200
LIMIT 30%
#
MAGAZINE 2
FLAT 10, 25 "Flat D10"
LENGTH2 45, 20, 6, 12
PEN 2
#
MAGAZINE 3
DRILL 6.8, 31, 40 "Drill D6.8"
LENGTH 70
PEN 3
#
MAGAZINE 4
BALL 6, 18 "Ball R3"
LENGTH3 50, 25, 8, 1.5, 30, 10
ARBOR3 28, 20, 1, 40, 30, 0, 50
PEN 4
#
MAGAZINE 5
BULL 12, 1.5, 30 "Bull D12 R1.5"
LENGTH 55
ATL = slim-holder.atl
PEN 5
#
MAGAZINE 6
TAPERBALL 1, 3;10, 40 "Taper ball R1 3deg"
LENGTH2 60, 30, 10, 10
PEN 6
#
MAGAZINE 7
VERTICAL 16, 2, 30 "Vertical D16"
LENGTH 50
ARBOR2 40, 25, 63, 40
PEN 7
#
MAGAZINE 8
OVALR 20, 4, 8, 2, 20 "Oval D20"
LENGTH 65
#
MAGAZINE 9
T-THROW 25, 6, 2, 0, 0 "T-slot D25"
LENGTH 70
#
MAGAZINE 10
RADIUS 16, 4, 3 "Radius mill R4"
LENGTH 60
#
MAGAZINE 11
FLAT 0.5, 2 "KEGAKI scriber"
#
MAGAZINE 12
CUTTER 10, 1, 4, 1, 30;2, 10;14, 25 "Chamfer cutter"
LENGTH 55
SHIFT 0.5
@@@@
%
(FEATURES: PECK CYCLES, REPEATED HOLES, ROTATION AND MIRROR IMAGE)
G90 G54 G17 G40 G49 G80
T4 M06 (BALL R3)
S6000 M03
G00 X10. Y10. Z20.
G98 G83 X10. Y10. Z-10. R2. Q4. F200.
G73 X20. Q3.
G80
G91 G99 G81 X10. Z-5. R-18. K3 F150.
G90 G80
G00 Z20.
G68 X0 Y0 R90.
G01 X10. Y0 F500.
G69
G00 X0 Y0
G51.1 X0
G02 X10. Y0 I5. F300.
G50.1 X0
G00 X0 Y0 Z50.
M30
%
