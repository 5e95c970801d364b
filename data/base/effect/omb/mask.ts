// A mask blend: the surface blended from, the mask and the surface blended to.
texture_base : material.texture[0]
texture_mask : material.texture[1]
texture_over : material.texture[2]
