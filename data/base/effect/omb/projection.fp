!!ARBfp1.0
# The projected base texture times the attenuation (over the projected depth) and the
# facing mask of the primary colour.
# Fogged towards "fog_color" (exponential squared over the fog coordinate, the density
# in its fourth component).
#var float4 fog_color : : c[0] : 0 : 1
#var sampler2D texture_base : TEXUNIT0 : texunit 0 : 1 : 1
#var sampler2D texture_attenuation : TEXUNIT1 : texunit 1 : 2 : 1
PARAM fog = program.local[0];
PARAM half = { 0.5, 0.5, 0.5, 0.5 };
PARAM kf = { 0, 0, 0, -1.442695 };
TEMP color, f, t;
TXP color, fragment.texcoord[0], texture[0], 2D;
RCP t.w, fragment.texcoord[0].w;
MUL t.x, fragment.texcoord[0].z, t.w;
MOV t.y, half.y;
TEX t, t, texture[1], 2D;
MUL color, color, t;
MUL color, color, fragment.color.primary;
MUL f.x, fog.w, fragment.fogcoord.x;
MUL f.x, f.x, f.x;
MUL f.x, f.x, kf.w;
EX2 f.x, f.x;
LRP result.color.rgb, f.x, color, fog;
MOV result.color.a, color.a;
END
