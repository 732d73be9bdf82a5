// Preloaded into the program under test (LD_PRELOAD): OpenGL as a context
// with small textures has it, as Windows' own OpenGL 1.1 renderer does.
// VARNEL_TEST_MAX_TEXTURE_SIZE is the largest side it takes: a larger
// glTexImage2D uploads nothing and raises GL_INVALID_VALUE. The context
// answers GL_MAX_TEXTURE_SIZE with that limit, or with
// VARNEL_TEST_REPORTED_TEXTURE_SIZE where set (a driver that misreports).
//
// ImGui's OpenGL 3 backend and wine's OpenGL reach their functions through
// dlsym and glXGetProcAddress rather than by linking, so those are answered
// here too.

#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Dlsym = void* (*)(void*, const char*);
using GetProcAddress = void (*(*)(const GLubyte*))();
using GetIntegerv = void (*)(GLenum, GLint*);
using TexImage2D = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
using GetError = GLenum (*)();

Dlsym real_dlsym() {
  static Dlsym real = [] {
    auto found = reinterpret_cast<Dlsym>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34"));
    return found != nullptr ? found : reinterpret_cast<Dlsym>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5"));
  }();
  return real;
}

int setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : 0;
}

int limit() {
  static int value = setting("VARNEL_TEST_MAX_TEXTURE_SIZE");
  return value;
}

int reported() {
  static int value = setting("VARNEL_TEST_REPORTED_TEXTURE_SIZE");
  return value > 0 ? value : limit();
}

// The error a refused upload raised, until glGetError reports it.
GLenum pending_error = GL_NO_ERROR;

// The library's own functions, found in the first place that names them.
void* real_function(const char* name, void* handle = RTLD_NEXT) {
  void* found = real_dlsym()(handle, name);
  if (found == nullptr && handle != RTLD_NEXT) found = real_dlsym()(RTLD_NEXT, name);
  return found;
}

GetIntegerv real_get_integerv = nullptr;
TexImage2D real_tex_image_2d = nullptr;
GetError real_get_error = nullptr;
GetProcAddress real_get_proc_address = nullptr;

void* replacement(const char* name, void* handle);

}  // namespace

extern "C" {

void glGetIntegerv(GLenum name, GLint* data) {
  if (real_get_integerv == nullptr)
    real_get_integerv = reinterpret_cast<GetIntegerv>(real_function("glGetIntegerv"));
  real_get_integerv(name, data);
  if (name == GL_MAX_TEXTURE_SIZE && reported() > 0) *data = reported();
}

void glTexImage2D(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                  GLint border, GLenum format, GLenum type, const void* pixels) {
  if (limit() > 0 && (width > limit() || height > limit())) {
    std::fprintf(stderr, "texture limit: refused a texture of %d x %d\n", width, height);
    if (pending_error == GL_NO_ERROR) pending_error = GL_INVALID_VALUE;
    return;
  }
  if (real_tex_image_2d == nullptr)
    real_tex_image_2d = reinterpret_cast<TexImage2D>(real_function("glTexImage2D"));
  real_tex_image_2d(target, level, internal_format, width, height, border, format, type, pixels);
}

GLenum glGetError() {
  if (pending_error != GL_NO_ERROR) {
    GLenum error = pending_error;
    pending_error = GL_NO_ERROR;
    return error;
  }
  if (real_get_error == nullptr) real_get_error = reinterpret_cast<GetError>(real_function("glGetError"));
  return real_get_error();
}

void (*glXGetProcAddressARB(const GLubyte* name))() {
  if (void* own = replacement(reinterpret_cast<const char*>(name), RTLD_NEXT)) {
    return reinterpret_cast<void (*)()>(own);
  }
  if (real_get_proc_address == nullptr) {
    real_get_proc_address = reinterpret_cast<GetProcAddress>(real_function("glXGetProcAddressARB"));
  }
  return real_get_proc_address(name);
}

void (*glXGetProcAddress(const GLubyte* name))() { return glXGetProcAddressARB(name); }

void* dlsym(void* __restrict handle, const char* __restrict name) noexcept {
  if (void* own = replacement(name, handle)) return own;
  return real_dlsym()(handle, name);
}

}  // extern "C"

namespace {

// Ours for the functions this library answers; the library's own are
// remembered from the handle the program looked in.
void* replacement(const char* name, void* handle) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "glGetIntegerv") == 0) {
    if (real_get_integerv == nullptr)
      real_get_integerv = reinterpret_cast<GetIntegerv>(real_function(name, handle));
    return reinterpret_cast<void*>(&glGetIntegerv);
  }
  if (std::strcmp(name, "glTexImage2D") == 0) {
    if (real_tex_image_2d == nullptr)
      real_tex_image_2d = reinterpret_cast<TexImage2D>(real_function(name, handle));
    return reinterpret_cast<void*>(&glTexImage2D);
  }
  if (std::strcmp(name, "glGetError") == 0) {
    if (real_get_error == nullptr) real_get_error = reinterpret_cast<GetError>(real_function(name, handle));
    return reinterpret_cast<void*>(&glGetError);
  }
  if (std::strcmp(name, "glXGetProcAddressARB") == 0 || std::strcmp(name, "glXGetProcAddress") == 0) {
    if (real_get_proc_address == nullptr) {
      real_get_proc_address = reinterpret_cast<GetProcAddress>(real_function("glXGetProcAddressARB", handle));
    }
    return reinterpret_cast<void*>(&glXGetProcAddressARB);
  }
  return nullptr;
}

}  // namespace
