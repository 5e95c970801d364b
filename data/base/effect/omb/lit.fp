!!ARBfp1.0
# The lit colour (primary plus the specular secondary colour) fogged towards "fog_color"
# (exponential squared over the fog coordinate, the density in its fourth component).
#var float4 fog_color : : c[0] : 0 : 1
PARAM fog = program.local[0];
PARAM k = { 0, 0, 0, -1.442695 };
TEMP color, f;
ADD color.rgb, fragment.color.primary, fragment.color.secondary;
MUL f.x, fog.w, fragment.fogcoord.x;
MUL f.x, f.x, f.x;
MUL f.x, f.x, k.w;
EX2 f.x, f.x;
LRP result.color.rgb, f.x, color, fog;
MOV result.color.a, fragment.color.primary.a;
END
