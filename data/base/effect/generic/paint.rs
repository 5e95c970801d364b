# Paint on a surface (road markings, cracks): blended over it, depth tested but not written, and
# pulled towards the eye so that it never fights the surface it lies on for the depth.
blend { src : src_alpha dst : one_minus_src_alpha }
depth { func : lequal write : false offset : true }
