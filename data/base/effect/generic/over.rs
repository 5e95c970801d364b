# Overlays drawn over what is there: alpha blended, depth tested but not written.
blend { src : src_alpha dst : one_minus_src_alpha }
depth { func : lequal write : false }
