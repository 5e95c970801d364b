# Opaque surfaces: depth tested and written, back faces culled.
depth { func : lequal write : true }
cull { face : back }
