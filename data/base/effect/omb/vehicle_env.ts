// The base texture, the specular map and the static reflection of vehicles.
texture_base : material.texture[0]
texture_spec : material.texture[1]
texture_reflection : "/material/environment/vehicle_reflection.tobj"
