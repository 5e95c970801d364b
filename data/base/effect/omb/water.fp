!!ARBfp1.0
# Water: the reflection (a cube) along the reflected view vector bent by the normal map,
# blended over the water colour by 1 - |n.v|.
# Fogged towards "fog_color" (exponential squared over the fog coordinate, the density
# in its fourth component).
#var float4 fog_color : : c[0] : 0 : 1
#var sampler2D texture_normal : TEXUNIT0 : texunit 0 : 1 : 1
#var samplerCUBE texture_reflection : TEXUNIT1 : texunit 1 : 2 : 1
PARAM fog = program.local[0];
PARAM bend = { 0.2, 0.2, 0.2, 0 };
PARAM kf = { 0, 0, 0, -1.442695 };
TEMP color, f, t;
TEX t, fragment.texcoord[0], texture[0], 2D;
MAD t.xyz, t, 2, -1;
MAD t.xyz, t, bend, fragment.texcoord[1];
TEX t, t, texture[1], CUBE;
LRP color.rgb, fragment.texcoord[3].x, t, fragment.color.primary;
MOV color.a, fragment.color.primary.a;
MUL f.x, fog.w, fragment.fogcoord.x;
MUL f.x, f.x, f.x;
MUL f.x, f.x, kf.w;
EX2 f.x, f.x;
LRP result.color.rgb, f.x, color, fog;
MOV result.color.a, color.a;
END
