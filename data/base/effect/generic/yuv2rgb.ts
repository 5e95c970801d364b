// The material's first three textures as the video's luminance and two chrominance planes.
y_plane : material.texture[0]
u_plane : material.texture[1]
v_plane : material.texture[2]
