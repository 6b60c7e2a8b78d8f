// The OpenGL core entry points the device uses, loaded through SDL_GL_GetProcAddress once a context exists.
#pragma once

#include <GL/glcorearb.h>

// One line per entry point: the loader and the pointer declarations are generated from this list.
#define QM_GL_FUNCTIONS(X)                                                                                    \
    X(PFNGLGETERRORPROC, glGetError)                                                                          \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                                                    \
    X(PFNGLGETSTRINGPROC, glGetString)                                                                        \
    X(PFNGLGETSTRINGIPROC, glGetStringi)                                                                      \
    X(PFNGLENABLEPROC, glEnable)                                                                              \
    X(PFNGLDISABLEPROC, glDisable)                                                                            \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                                        \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                                                \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                                                      \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                                                        \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                                                                        \
    X(PFNGLDEPTHRANGEPROC, glDepthRange)                                                                      \
    X(PFNGLCULLFACEPROC, glCullFace)                                                                          \
    X(PFNGLFRONTFACEPROC, glFrontFace)                                                                        \
    X(PFNGLPOLYGONMODEPROC, glPolygonMode)                                                                    \
    X(PFNGLCOLORMASKIPROC, glColorMaski)                                                                      \
    X(PFNGLSTENCILFUNCPROC, glStencilFunc)                                                                    \
    X(PFNGLSTENCILOPPROC, glStencilOp)                                                                        \
    X(PFNGLSTENCILMASKPROC, glStencilMask)                                                                    \
    X(PFNGLVIEWPORTPROC, glViewport)                                                                          \
    X(PFNGLSCISSORPROC, glScissor)                                                                            \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                                                      \
    X(PFNGLCLEARDEPTHPROC, glClearDepth)                                                                      \
    X(PFNGLCLEARSTENCILPROC, glClearStencil)                                                                  \
    X(PFNGLCLEARPROC, glClear)                                                                                \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                                    \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                                                      \
    X(PFNGLFLUSHPROC, glFlush)                                                                                \
    X(PFNGLFINISHPROC, glFinish)                                                                              \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                                      \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                                \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                      \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                                      \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                                                                \
    X(PFNGLBINDBUFFERBASEPROC, glBindBufferBase)                                                              \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                            \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                      \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                            \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                            \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray)                                          \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                    \
    X(PFNGLVERTEXATTRIBDIVISORPROC, glVertexAttribDivisor)                                                    \
    X(PFNGLVERTEXATTRIB4FPROC, glVertexAttrib4f)                                                              \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                                                      \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, glDrawElementsBaseVertex)                                              \
    X(PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC, glDrawElementsInstancedBaseVertex)                            \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                                                    \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                              \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                                                    \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                                \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                                                      \
    X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                                                                \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, glCompressedTexImage2D)                                                  \
    X(PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC, glCompressedTexSubImage2D)                                            \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                                                                \
    X(PFNGLGENSAMPLERSPROC, glGenSamplers)                                                                    \
    X(PFNGLDELETESAMPLERSPROC, glDeleteSamplers)                                                              \
    X(PFNGLBINDSAMPLERPROC, glBindSampler)                                                                    \
    X(PFNGLSAMPLERPARAMETERIPROC, glSamplerParameteri)                                                        \
    X(PFNGLSAMPLERPARAMETERFPROC, glSamplerParameterf)                                                        \
    X(PFNGLSAMPLERPARAMETERFVPROC, glSamplerParameterfv)                                                      \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                            \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                      \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                            \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                                  \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                              \
    X(PFNGLDRAWBUFFERSPROC, glDrawBuffers)                                                                    \
    X(PFNGLREADBUFFERPROC, glReadBuffer)                                                                      \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                                            \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                                  \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                  \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                                \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                    \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                          \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                  \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                                \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                  \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                    \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                  \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                        \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                                \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                      \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                      \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                        \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                                        \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, glGetUniformBlockIndex)                                                  \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, glUniformBlockBinding)                                                    \
    X(PFNGLFENCESYNCPROC, glFenceSync)                                                                        \
    X(PFNGLCLIENTWAITSYNCPROC, glClientWaitSync)                                                              \
    X(PFNGLDELETESYNCPROC, glDeleteSync)

namespace d3d9gl {

// Gives every OpenGL call one route: a table of function pointers whose members are produced by
// expanding QM_GL_FUNCTIONS. Because the list takes the macro to apply as its argument, one line
// supplies both the pointer type and the name, and declarations and loading code cannot drift
// apart. The order of use is fixed: a context is made current, load_gl_functions fills gl, and
// only then may code call through it, as in gl.glGenBuffers(1, &name). Until then the members are
// null and a call through one is undefined behaviour.
struct GLFunctions {
// Applied to X(PFNGLGETERRORPROC, glGetError) this yields "PFNGLGETERRORPROC glGetError =
// nullptr;", so each list line becomes one member. The null initializer matters for a table that
// is not a global: without it, a local GLFunctions would hold indeterminate pointers, and an entry
// that was not loaded could not be told from one that was. The semicolon belongs to the macro body
// because the list puts nothing between its entries. The macro is needed for a single expansion
// and is undefined right after it, so it does not reach the files that include this header.
#define QM_GL_DECLARE(type, name) type name = nullptr;
    // Members appear in list order, and each name has to be unique, since a repeated line would
    // declare the same member twice and fail to compile. To add an entry point, add one X line
    // with the matching PFN type from glcorearb.h; the struct itself needs no edit. Each list line
    // except the last must end in a backslash, or the macro stops there and the rest is parsed as
    // ordinary code. A new entry also becomes a requirement, because load_gl_functions reports
    // failure when one is absent.
    QM_GL_FUNCTIONS(QM_GL_DECLARE)
#undef QM_GL_DECLARE
};

// The table of the current context; filled by load_gl_functions.
extern GLFunctions gl;

// Loads every entry point; false (with the missing name in `missing`) when one is absent.
bool load_gl_functions(const char** missing);

}  // namespace d3d9gl
