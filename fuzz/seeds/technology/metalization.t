# 2 5
0
2
1
csub 1 contact mask
1 end of masks
rules
rules
rules
0
1
s7
1
s8
1
s9
0
1
minor 5
0
0 0
0 0
0
3
epi 10 0
bulk 0.1 -5
metalization 1000 -300
