# A shade over what is there (the colour multiplies it): depth tested but not written, back
# faces culled.
blend { src : dst_color dst : zero }
depth { func : lequal write : false }
cull { face : back }
