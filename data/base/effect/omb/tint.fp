!!ARBfp1.0
# The first additive pass: the lit colour times "tint".
# Fogged towards "fog_color" (exponential squared over the fog coordinate, the density
# in its fourth component).
#var float4 fog_color : : c[0] : 0 : 1
#var float4 tint : : c[1] : 1 : 1
PARAM fog = program.local[0];
PARAM tint = program.local[1];
PARAM kf = { 0, 0, 0, -1.442695 };
TEMP color, f;
MUL color, fragment.color.primary, tint;
MUL f.x, fog.w, fragment.fogcoord.x;
MUL f.x, f.x, f.x;
MUL f.x, f.x, kf.w;
EX2 f.x, f.x;
LRP result.color.rgb, f.x, color, fog;
MOV result.color.a, color.a;
END
