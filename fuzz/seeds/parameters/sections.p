print_time on # timing
verbose
BEGIN sub3d
be_window inf 20
max_be_area 1e-2
END
begin cap3d
green_eps 0.002
end
@S
sub3d.max_be_area = 4
@S
x
@S
  verbose = off  
