!!ARBfp1.0
# The first additive pass: the base texture times the lit colour and "tint".
# Fogged towards "fog_color" (exponential squared over the fog coordinate, the density
# in its fourth component).
#var float4 fog_color : : c[0] : 0 : 1
#var float4 tint : : c[1] : 1 : 1
#var sampler2D texture_base : TEXUNIT0 : texunit 0 : 2 : 1
PARAM fog = program.local[0];
PARAM tint = program.local[1];
PARAM kf = { 0, 0, 0, -1.442695 };
TEMP color, f;
TEX color, fragment.texcoord[0], texture[0], 2D;
MUL color, color, fragment.color.primary;
MUL color, color, tint;
MUL f.x, fog.w, fragment.fogcoord.x;
MUL f.x, f.x, f.x;
MUL f.x, f.x, kf.w;
EX2 f.x, f.x;
LRP result.color.rgb, f.x, color, fog;
MOV result.color.a, color.a;
END
