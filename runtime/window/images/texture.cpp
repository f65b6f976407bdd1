// Textures for ImGui's OpenGL renderer.
#include "runtime/window/images/texture.h"

#include <GL/gl.h>

#include <cstdint>

namespace tarq {

namespace {

// Undoes the cast at the end of texture_create: an ImTextureID here is the GL name widened to
// pointer size, not an address to follow.
GLuint gl_name(ImTextureID texture) { return GLuint(reinterpret_cast<std::uintptr_t>(texture)); }

// Uploads the pixels into the texture and puts the previous binding back.
void upload(GLuint texture, const Image& image, const GLint* filter) {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Null for texture_update, whose texture keeps the sampling parameters it got at creation.
    if (filter) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, *filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, *filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL reads width * height * 4 bytes from the vector, so a 2 by 3 image must hold 24. The
    // storage is defined anew on each call, which is why an update may change the size.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.rgba.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

} // namespace

ImTextureID texture_create(const Image& image, TextureFilter filter) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    const GLint gl_filter = filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
    upload(texture, image, &gl_filter);
    return reinterpret_cast<ImTextureID>(std::uintptr_t(texture));
}

void texture_update(ImTextureID texture, const Image& image) { upload(gl_name(texture), image, nullptr); }

} // namespace tarq
