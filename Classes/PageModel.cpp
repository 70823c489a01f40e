#include "Classes/PageModel.h"

#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include <optional>

// The model's bytes, built into the program from Resources/page-model.onnx
// (its path comes from the build).
asm(".section .rodata\n"
    ".balign 16\n"
    "quilloPageModel:\n"
    ".incbin \"" QUILLO_PAGE_MODEL "\"\n"
    "quilloPageModelEnd:\n"
    ".previous\n");
extern "C" const char quilloPageModel[];
extern "C" const char quilloPageModelEnd[];

namespace pagesearch {

namespace {

// This thread's copy of the model; nothing when it cannot be loaded.
cv::dnn::Net* threadModel()
{
    thread_local std::optional<cv::dnn::Net> model;
    thread_local bool tried = false;
    if (!tried) {
        tried = true;
        try {
            cv::dnn::Net net = cv::dnn::readNetFromONNX(quilloPageModel, std::size_t(quilloPageModelEnd - quilloPageModel));
            if (!net.empty()) {
                net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
                net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
                model = std::move(net);
            }
        } catch (...) {
        }
    }
    return model ? &*model : nullptr;
}

} // namespace

cv::Mat modelInput(const cv::Mat& bgr)
{
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, bgr.channels() == 4 ? cv::COLOR_BGRA2RGB : cv::COLOR_BGR2RGB);
    // Halving first, as the page search reduces its copies, keeps a large
    // photo's reduction fast; what remains is one reduction over areas.
    while (rgb.cols >= 4 * kModelSide && rgb.rows >= 4 * kModelSide) {
        cv::Mat half;
        cv::resize(rgb, half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
        rgb = half;
    }
    cv::Mat input;
    cv::resize(rgb, input, {kModelSide, kModelSide}, 0, 0, cv::INTER_AREA);
    return input;
}

cv::Mat pageLikelihood(const cv::Mat& bgr)
{
    try {
        cv::dnn::Net* model = threadModel();
        if (!model || bgr.empty())
            return {};
        const cv::Mat blob = cv::dnn::blobFromImage(modelInput(bgr), 1.0 / 255);
        model->setInput(blob);
        const cv::Mat out = model->forward();
        if (out.dims != 4 || out.size[2] != kModelSide || out.size[3] != kModelSide)
            return {};
        // The model ends in a sigmoid: its answer is already a likelihood.
        return cv::Mat(kModelSide, kModelSide, CV_32F, const_cast<float*>(out.ptr<float>(0, 0))).clone();
    } catch (...) {
        return {};
    }
}

} // namespace pagesearch
