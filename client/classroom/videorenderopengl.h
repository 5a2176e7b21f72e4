#pragma once

#include "yuvframeholder.h"

#include <QMatrix4x4>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include <memory>

class QLabel;
class QOpenGLShaderProgram;

// Draws planar YUV 4:2:0 camera frames on the GPU: each plane goes into its
// own single-channel texture and the fragment shader converts to RGB with a
// constant full-range BT.601 matrix, so the CPU converts no pixel. Textures
// are made once per frame size and refreshed per frame. A small caption
// with the user's name sits in a strip on top of the picture, which is
// drawn below it and so loses nothing to the caption.
class VideoRenderOpenGL : public QOpenGLWidget, protected QOpenGLFunctions
{
    Q_OBJECT
public:
    explicit VideoRenderOpenGL(QWidget *parent = nullptr);
    ~VideoRenderOpenGL() override;

    // Announces the size of the frames to come; lineLengths, when given,
    // holds the Y, U and V line lengths (0: the default). trueWidth is
    // accepted and not used.
    void setYUV420pParameters(int width, int height, const int *lineLengths, int trueWidth);
    // One frame of the announced size, held without a copy.
    void setFrameData(const QByteArray &yuv);
    // true draws the frame flipped left to right, as in a mirror; false as
    // the camera took it.
    void setMirrored(bool mirrored);
    // Frames are taken only while visible; the last picture stays.
    void setVideoVisible(bool visible);
    void setUserName(const QString &name);
    // The frame the next draw shows; empty until a frame of the announced size came.
    QByteArray heldFrame() { return m_frame.lock()->bytes; }

    // R = Y + 1.402 (V - 0.5), G = Y - 0.344 (U - 0.5) - 0.714 (V - 0.5),
    // B = Y + 1.772 (U - 0.5); full-range Y.
    static const QMatrix4x4 &colourMatrix();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void buildShaderProgram(int planeCount);
    void createTextures(const std::vector<YuvPlane> &planes);
    void uploadTextures(const std::vector<YuvPlane> &planes, bool newData);
    void releaseGlObjects();
    // Clears the picture's place and the caption's strip above it, and
    // points the viewport at the picture's place.
    void preparePicturePlace();

    YuvFrameHolder m_frame;
    GLuint m_textures[3] = {0, 0, 0};
    int m_textureCount = 0;
    int m_mvpLocation = -1;
    int m_colourMatrixLocation = -1;
    int m_textureLocations[3] = {-1, -1, -1};
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    QMatrix4x4 m_mvp;
    QLabel *m_caption = nullptr;
    bool m_mirrored = false;
    bool m_acceptFrames = true;
    bool m_shortFrameLogged = false; // once per announced size, not per frame
};
