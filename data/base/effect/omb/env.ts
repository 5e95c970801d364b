// The material's first texture and the static reflection of buildings and props.
texture_base : material.texture[0]
texture_reflection : "/material/environment/generic_reflection.tobj"
