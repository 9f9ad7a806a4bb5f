; korvan controller table of the benchmark programs: metric CAM output with
; decimal points and no start line (EOR is left out, so a program runs from
; its first line and a closing '%' is never reached after M30).
NAME(MAX20)= BENCH MC
UNIT= 1/1000
DECIMAL POINT= YES
RUN TYPE= TAPE
STOP OPTION= NONE
; Program zero is machine zero; H01 compensates nothing.
MEMORY G54= (0.000000,0.000000,0.000000)
MEMORY H01= 0.000000,0.000000
