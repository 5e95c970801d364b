# Overlays drawn over everything: alpha blended, no depth test or writes, both faces.
blend { src : src_alpha dst : one_minus_src_alpha }
