!!ARBfp1.0
# The second additive pass: the reflection (second set, a cube) times "environment" and the
# fresnel factor.
# Fogged towards "fog_color" (exponential squared over the fog coordinate, the density
# in its fourth component).
#var float4 fog_color : : c[0] : 0 : 1
#var float4 fresnel : : c[1] : 1 : 1
#var float4 environment : : c[2] : 2 : 1
#var samplerCUBE texture_reflection : TEXUNIT1 : texunit 1 : 3 : 1
PARAM fog = program.local[0];
PARAM fresnel = program.local[1];
PARAM environment = program.local[2];
PARAM kf = { 0, 0, 0, -1.442695 };
TEMP color, f, t, r;
TEX t, fragment.texcoord[1], texture[1], CUBE;
# Fresnel factor: "fresnel".z facing the eye up to "fresnel".w at grazing angles.
MUL r.x, fragment.texcoord[3].x, fragment.texcoord[3].x;
LRP r.x, r.x, fresnel.w, fresnel.z;
MUL color.rgb, t, environment;
MUL color.rgb, color, r.x;
MOV color.a, 1;
MUL f.x, fog.w, fragment.fogcoord.x;
MUL f.x, f.x, f.x;
MUL f.x, f.x, kf.w;
EX2 f.x, f.x;
LRP result.color.rgb, f.x, color, fog;
MOV result.color.a, color.a;
END
