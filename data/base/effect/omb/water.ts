// The water's texture (its look on fixed paths, its normal map on the others) and the static
// reflection of water.
texture_base : material.texture[0]
texture_normal : material.texture[0]
texture_reflection : "/material/environment/water_reflection.tobj"
