# A layer over what is there: alpha blended, depth tested but not written, back faces culled.
blend { src : src_alpha dst : one_minus_src_alpha }
depth { func : lequal write : false }
cull { face : back }
