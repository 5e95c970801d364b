// The projected texture and the attenuation ramp.
texture_base : material.texture[0]
texture_attenuation : "/system/special/exponent.tobj"
