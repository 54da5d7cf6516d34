# Substrate resistance settings of the demo process.
# Lengths in micrometres, areas in square micrometres.
BEGIN sub3d
be_mode     0c
be_window   20
max_be_area 0.25
END
