!!ARBfp1.0
# One video pixel from its three planes (video range: luminance 16-235, chrominance 16-240
# around 128), converted to RGB with the BT.601 coefficients; the alpha is "opacity".
#var sampler2D y_plane : TEXUNIT0 : texunit 0 : 0 : 1
#var sampler2D u_plane : TEXUNIT1 : texunit 1 : 1 : 1
#var sampler2D v_plane : TEXUNIT2 : texunit 2 : 2 : 1
#var float opacity : : c[0] : 3 : 1
PARAM alpha = program.local[0];
PARAM offset = { -0.0627451, -0.5, -0.5, 0 };
PARAM kr = { 1.164, 0, 1.596, 0 };
PARAM kg = { 1.164, -0.391, -0.813, 0 };
PARAM kb = { 1.164, 2.018, 0, 0 };
TEMP yuv, t;
TEX t, fragment.texcoord[0], texture[0], 2D;
MOV yuv.x, t.x;
TEX t, fragment.texcoord[0], texture[1], 2D;
MOV yuv.y, t.x;
TEX t, fragment.texcoord[0], texture[2], 2D;
MOV yuv.z, t.x;
ADD yuv, yuv, offset;
DP3_SAT result.color.x, yuv, kr;
DP3_SAT result.color.y, yuv, kg;
DP3_SAT result.color.z, yuv, kb;
MOV result.color.w, alpha.x;
END
