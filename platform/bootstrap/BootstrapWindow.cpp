#include "platform/bootstrap/BootstrapWindow.h"

#include <QLabel>
#include <QProgressBar>

namespace qiwu::platform {

BootstrapWindow::BootstrapWindow() {
    setObjectName(QStringLiteral("BootstrapWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("正在更新程序必备文件"));
    // The position is the frame's, as a window is placed on the desktop; the size is the inside's, where
    // the controls are laid out.
    move(50, 50);
    setFixedSize(357, 168);

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    // The text's paragraphs are separated by CR LF pairs; a label breaks lines at a bare line feed.
    m_label->setText(QStringLiteral("正在更新：up.ryx 此文件是服务器自主升级检测程序\r\n\r\n"
                                    "如杀毒软件提示拦截请通过否则无法正常更新软件")
                         .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    m_label->setGeometry(32, 24, 296, 40);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setGeometry(40, 96, 280, 21);
    m_progressBar->setRange(0, 10000);
    m_progressBar->setValue(0);

    show();
}

void BootstrapWindow::setProgress(int position) {
    m_progressBar->setValue(position);
}

void BootstrapWindow::tellMismatch() {
    m_label->setText(QStringLiteral("up.ryx 校验失败，文件未写入。\n"
                                    "请关闭此窗口，稍后重新启动本程序。"));
}

} // namespace qiwu::platform
