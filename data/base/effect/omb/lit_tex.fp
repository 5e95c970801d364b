!!ARBfp1.0
# The base texture modulated by the lit colour, the specular secondary colour added, fogged
# towards "fog_color" (exponential squared over the fog coordinate, the density in its fourth
# component).
#var sampler2D texture_base : TEXUNIT0 : texunit 0 : 0 : 1
#var float4 fog_color : : c[0] : 1 : 1
PARAM fog = program.local[0];
PARAM k = { 0, 0, 0, -1.442695 };
TEMP texel, color, f;
TEX texel, fragment.texcoord[0], texture[0], 2D;
MUL color, texel, fragment.color.primary;
ADD color.rgb, color, fragment.color.secondary;
MUL f.x, fog.w, fragment.fogcoord.x;
MUL f.x, f.x, f.x;
MUL f.x, f.x, k.w;
EX2 f.x, f.x;
LRP result.color.rgb, f.x, color, fog;
MOV result.color.a, color.a;
END
