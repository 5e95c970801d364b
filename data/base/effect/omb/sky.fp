!!ARBfp1.0
# The sky texture modulated by the lit colour, the second texture (clouds) times "blend"
# added.
# Fogged towards "fog_color" (exponential squared over the fog coordinate, the density
# in its fourth component).
#var float4 fog_color : : c[0] : 0 : 1
#var float4 blend : : c[1] : 1 : 1
#var sampler2D texture_base : TEXUNIT0 : texunit 0 : 2 : 1
#var sampler2D texture_over : TEXUNIT1 : texunit 1 : 3 : 1
PARAM fog = program.local[0];
PARAM paint = program.local[1];
PARAM kf = { 0, 0, 0, -1.442695 };
TEMP color, f, t;
TEX color, fragment.texcoord[0], texture[0], 2D;
TEX t, fragment.texcoord[1], texture[1], 2D;
MUL color, color, fragment.color.primary;
MAD color.rgb, t, paint, color;
MUL f.x, fog.w, fragment.fogcoord.x;
MUL f.x, f.x, f.x;
MUL f.x, f.x, kf.w;
EX2 f.x, f.x;
LRP result.color.rgb, f.x, color, fog;
MOV result.color.a, color.a;
END
