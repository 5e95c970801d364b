!!ARBfp1.0
# The first texture modulated by the vertex colour.
#var sampler2D texture : TEXUNIT0 : texunit 0 : 0 : 1
TEMP texel;
TEX texel, fragment.texcoord[0], texture[0], 2D;
MUL result.color, texel, fragment.color;
END
