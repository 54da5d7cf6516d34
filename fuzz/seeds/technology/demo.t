# 2 4
0
2
2
csub 1 substrate contact of the first kind
cwel 1 substrate contact of the second kind
1 end of the mask list
extraction rules: none
extraction rules: none
extraction rules: none
0
1
section 7: one line
1
section 8: one line
1
section 9: one line
0
0
0 0
0 0
0
1
substrate 10 0
