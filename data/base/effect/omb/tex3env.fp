!!ARBfp1.0
# The base texture times "paint_color" and the lit colour; the specular map (first set)
# scales the specular secondary colour and the reflection (third set, a cube) times
# "environment".
# Fogged towards "fog_color" (exponential squared over the fog coordinate, the density
# in its fourth component).
#var float4 fog_color : : c[0] : 0 : 1
#var float4 paint_color : : c[1] : 1 : 1
#var float4 environment : : c[2] : 2 : 1
#var sampler2D texture_base : TEXUNIT0 : texunit 0 : 3 : 1
#var sampler2D texture_spec : TEXUNIT1 : texunit 1 : 4 : 1
#var samplerCUBE texture_reflection : TEXUNIT2 : texunit 2 : 5 : 1
PARAM fog = program.local[0];
PARAM paint = program.local[1];
PARAM environment = program.local[2];
PARAM kf = { 0, 0, 0, -1.442695 };
TEMP color, f, t, s;
TEX color, fragment.texcoord[0], texture[0], 2D;
TEX s, fragment.texcoord[0], texture[1], 2D;
TEX t, fragment.texcoord[2], texture[2], CUBE;
MUL color, color, paint;
MUL color, color, fragment.color.primary;
MUL t.rgb, t, environment;
ADD t.rgb, t, fragment.color.secondary;
MAD color.rgb, t, s, color;
MUL f.x, fog.w, fragment.fogcoord.x;
MUL f.x, f.x, f.x;
MUL f.x, f.x, kf.w;
EX2 f.x, f.x;
LRP result.color.rgb, f.x, color, fog;
MOV result.color.a, color.a;
END
