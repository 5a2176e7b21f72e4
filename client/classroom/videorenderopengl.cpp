#include "videorenderopengl.h"

#include "log/tavrolog.h"
#include "util/screenscale.h"

#include <QDebug>
#include <QLabel>
#include <QOpenGLShaderProgram>

namespace {

const char *const kVertexShader = R"(attribute vec4 a_Pos;
attribute vec2 a_Tex;
uniform mat4 u_MVP_matrix;
varying vec2 v_TexCoords;
void main()
{
    gl_Position = u_MVP_matrix * a_Pos;
    v_TexCoords = a_Tex;
}
)";

const char *const kPrecisionHeader = R"(#ifdef GL_ES
precision mediump int;
precision mediump float;
#else
#define highp
#define mediump
#define lowp
#endif
)";

const char *const kThreePlaneShader = R"(uniform sampler2D u_Texture0;
uniform sampler2D u_Texture1;
uniform sampler2D u_Texture2;
uniform mat4 u_colorMatrix;
varying mediump vec2 v_TexCoords;
void main()
{
    gl_FragColor = clamp(u_colorMatrix * vec4(texture2D(u_Texture0, v_TexCoords).r,
                                              texture2D(u_Texture1, v_TexCoords).r,
                                              texture2D(u_Texture2, v_TexCoords).r, 1.0),
                         0.0, 1.0);
}
)";

const char *const kOnePlaneShader = R"(uniform sampler2D u_Texture0;
varying mediump vec2 v_TexCoords;
void main()
{
    gl_FragColor = texture2D(u_Texture0, v_TexCoords);
}
)";

// A strip over the whole viewport: top-left, bottom-left, top-right, bottom-right.
const GLfloat kPositions[] = {-1, 1, -1, -1, 1, 1, 1, -1};
const GLfloat kTexAsStored[] = {0, 0, 0, 1, 1, 0, 1, 1};
const GLfloat kTexFlipped[] = {1, 0, 1, 1, 0, 0, 0, 1};

QMatrix4x4 makeColourMatrix()
{
    const QMatrix4x4 convert(1.0f, 0.0f, 1.402f, 0.0f, //
                             1.0f, -0.344f, -0.714f, 0.0f, //
                             1.0f, 1.772f, 0.0f, 0.0f, //
                             0.0f, 0.0f, 0.0f, 1.0f);
    QMatrix4x4 centreChroma;
    centreChroma.translate(0.0f, -0.5f, -0.5f);
    return convert * centreChroma;
}

} // namespace

const QMatrix4x4 &VideoRenderOpenGL::colourMatrix()
{
    static const QMatrix4x4 matrix = makeColourMatrix();
    return matrix;
}

VideoRenderOpenGL::VideoRenderOpenGL(QWidget *parent)
    : QOpenGLWidget(parent)
{
    QSurfaceFormat surface = format();
    surface.setDepthBufferSize(0);
    surface.setStencilBufferSize(0);
    surface.setSamples(4);
    setFormat(surface);

    m_caption = new QLabel(this);
    m_caption->setFixedSize(scaledQSize(QSize(40, 16)));
    m_caption->setAlignment(Qt::AlignCenter);
    m_caption->setStyleSheet(QStringLiteral("QLabel{background-color:rgba(0,0,0,102);color:#ffffff;border:none;"
                                            "font-family:\"Microsoft YaHei\";font-size:%1px;font-weight:400;}")
                                 .arg(scaledWidth(10)));
    m_caption->move(0, 0);
    m_caption->hide(); // until there is a name to show
}

VideoRenderOpenGL::~VideoRenderOpenGL()
{
    if (!context())
        return;
    makeCurrent();
    releaseGlObjects();
    doneCurrent();
}

void VideoRenderOpenGL::setYUV420pParameters(int width, int height, const int *lineLengths, int trueWidth)
{
    Q_UNUSED(trueWidth);
    switch (m_frame.setParameters(width, height, lineLengths)) {
    case YuvFrameHolder::Announce::Unchanged:
        return;
    case YuvFrameHolder::Announce::Refused:
        TLOG_WARN(QStringLiteral("video size refused: %1 x %2").arg(width).arg(height));
        return;
    case YuvFrameHolder::Announce::Announced:
        break;
    }
    TLOG_INFO(QStringLiteral("video widht: %1, video height:%2").arg(width).arg(height));
    m_shortFrameLogged = false;
}

void VideoRenderOpenGL::setFrameData(const QByteArray &yuv)
{
    if (!m_acceptFrames)
        return;
    switch (m_frame.setFrame(yuv)) {
    case YuvFrameHolder::Take::Held:
        update();
        break;
    case YuvFrameHolder::Take::TooShort:
        if (!m_shortFrameLogged) {
            m_shortFrameLogged = true;
            TLOG_WARN(QStringLiteral("video frame of %1 bytes is shorter than the %2 bytes its size needs; skipped")
                          .arg(yuv.size())
                          .arg(m_frame.bytesNeeded()));
        }
        break;
    case YuvFrameHolder::Take::NoSize:
        break;
    }
}

void VideoRenderOpenGL::setMirrored(bool mirrored)
{
    m_mirrored = mirrored;
    if (!m_frame.lock()->bytes.isEmpty())
        update();
}

void VideoRenderOpenGL::setVideoVisible(bool visible)
{
    m_acceptFrames = visible;
}

void VideoRenderOpenGL::setUserName(const QString &name)
{
    m_caption->setText(name);
    m_caption->setVisible(!name.isEmpty());
    update(); // the strip comes or goes
    // A name longer than the caption's least width widens it (up to the
    // picture's width), so no name is cut at either side.
    m_caption->ensurePolished();
    const int least = scaledWidth(40);
    const int padding = scaledWidth(8);
    const int needed = m_caption->fontMetrics().horizontalAdvance(name) + padding;
    m_caption->setFixedWidth(qMax(least, width() > least ? qMin(needed, width()) : needed));
}

void VideoRenderOpenGL::initializeGL()
{
    initializeOpenGLFunctions();
    const auto text = [this](GLenum name) {
        return reinterpret_cast<const char *>(glGetString(name));
    };
    if (const char *version = text(GL_VERSION))
        TLOG_INFO(QStringLiteral("opengl version: %1").arg(QString::fromLatin1(version)));
    if (const char *extensions = text(GL_EXTENSIONS)) {
        const QByteArray all(extensions);
        for (const char *name :
             {"GL_ARB_multitexture", "GL_ARB_vertex_buffer_object", "GL_ARB_vertex_shader", "GL_ARB_fragment_shader",
              "GL_ARB_shader_objects", "GL_ARB_texture_non_power_of_two", "GL_EXT_unpack_subimage"}) {
            TLOG_INFO(QString::fromLatin1(name) + (all.contains(name) ? " support" : " unsupport"));
        }
    }
    GLint maxTextureSize = 0;
    GLint maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    TLOG_INFO(QStringLiteral("max_texture_size: %1").arg(maxTextureSize));
    TLOG_INFO(QStringLiteral("max_viewport_width: %1").arg(maxViewport[0]));
}

void VideoRenderOpenGL::preparePicturePlace()
{
    const qreal ratio = devicePixelRatioF();
    const int widthPx = qMax(1, qRound(width() * ratio));
    const int heightPx = qMax(1, qRound(height() * ratio));
    const int stripPx = m_caption->isVisibleTo(this) ? qMin(heightPx - 1, qRound(m_caption->height() * ratio)) : 0;
    // Black where no frame has come (or a new size awaits its first frame):
    // a blank picture rather than a stale one at the old size.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (stripPx > 0) {
        // The tile's own ground, as where no camera is; GL counts rows from the bottom.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, heightPx - stripPx, widthPx, stripPx);
        glClearColor(74 / 255.0f, 75 / 255.0f, 83 / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    glViewport(0, 0, widthPx, heightPx - stripPx);
}

void VideoRenderOpenGL::paintGL()
{
    preparePicturePlace();
    auto frame = m_frame.lock();
    if (frame->bytes.isEmpty() || frame->planes.empty() || !frame->planes[0].data)
        return;
    const int planeCount = int(frame->planes.size());
    if (frame->rebuild || m_textureCount == 0) {
        buildShaderProgram(planeCount);
        createTextures(frame->planes);
        frame->rebuild = false;
    }
    uploadTextures(frame->planes, frame->newData);
    frame->newData = false;

    if (!m_program->bind())
        return;
    for (int i = 0; i < planeCount; ++i)
        m_program->setUniformValue(m_textureLocations[i], i);
    m_program->setUniformValue(m_colourMatrixLocation, colourMatrix());
    m_program->setUniformValue(m_mvpLocation, m_mvp);
    glBindBuffer(GL_ARRAY_BUFFER, 0); // the vertices below are client memory
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kPositions);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, m_mirrored ? kTexFlipped : kTexAsStored);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    m_program->release();
}

void VideoRenderOpenGL::buildShaderProgram(int planeCount)
{
    m_program = std::make_unique<QOpenGLShaderProgram>();
    m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    m_program->addShaderFromSourceCode(
        QOpenGLShader::Fragment, QByteArray(kPrecisionHeader) + (planeCount > 1 ? kThreePlaneShader : kOnePlaneShader));
    m_program->bindAttributeLocation("a_Pos", 0);
    m_program->bindAttributeLocation("a_Tex", 1);
    if (!m_program->link()) {
        qWarning() << "QSGMaterialShader: Shader compilation failed:";
        qWarning() << m_program->log();
    }
    m_mvpLocation = m_program->uniformLocation("u_MVP_matrix");
    m_colourMatrixLocation = m_program->uniformLocation("u_colorMatrix");
    for (int i = 0; i < planeCount && i < 3; ++i)
        m_textureLocations[i] = m_program->uniformLocation(QStringLiteral("u_Texture%1").arg(i));
}

void VideoRenderOpenGL::createTextures(const std::vector<YuvPlane> &planes)
{
    if (m_textureCount > 0)
        glDeleteTextures(m_textureCount, m_textures);
    m_textureCount = qMin(int(planes.size()), 3);
    glGenTextures(m_textureCount, m_textures);
    for (int i = 0; i < m_textureCount; ++i) {
        const YuvPlane &plane = planes[size_t(i)];
        glBindTexture(GL_TEXTURE_2D, m_textures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(plane.internalFormat), plane.textureSize.width(),
                     plane.textureSize.height(), 0, plane.format, plane.type, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void VideoRenderOpenGL::uploadTextures(const std::vector<YuvPlane> &planes, bool newData)
{
    // Rows are exactly one line length apart, whatever its remainder by 4.
    GLint alignment = 4;
    if (newData) {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    for (int i : {1, 2, 0}) {
        if (i >= m_textureCount)
            continue;
        const YuvPlane &plane = planes[size_t(i)];
        glActiveTexture(GL_TEXTURE0 + GLenum(i));
        glBindTexture(GL_TEXTURE_2D, m_textures[i]);
        if (newData) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, plane.uploadSize.width(), plane.uploadSize.height(), plane.format,
                            plane.type, plane.data);
        }
    }
    if (newData)
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void VideoRenderOpenGL::releaseGlObjects()
{
    if (m_textureCount > 0)
        glDeleteTextures(m_textureCount, m_textures);
    m_textureCount = 0;
    m_program.reset();
}
