# Light added to what is there: depth tested but not written, back faces culled.
blend { src : one dst : one }
depth { func : lequal write : false }
cull { face : back }
