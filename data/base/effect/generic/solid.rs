# Solid surfaces: depth tested and written, not blended, both faces drawn.
depth { func : lequal write : true }
