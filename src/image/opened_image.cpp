#include "image/opened_image.h"

#include <algorithm>
#include <utility>

#include "image/layout.h"
#include "image/settings.h"

OpenedImage::OpenedImage(OpenedImage&& other) noexcept
    : name(std::move(other.name)),
      held(std::move(other.held)),
      state(std::move(other.state)),
      model(std::move(other.model)),
      outcome(std::move(other.outcome)) {
  model.state = &state;
}

OpenedImage& OpenedImage::operator=(OpenedImage&& other) noexcept {
  name = std::move(other.name);
  held = std::move(other.held);
  state = std::move(other.state);
  model = std::move(other.model);
  model.state = &state;
  outcome = std::move(other.outcome);
  return *this;
}

LoadOutcome openImageInto(ImageState& state, SetupModel& model, const HeldBytes& bytes, SpinnerHook spinner) {
  resetImageFields(state);
  state.sizeClass = layout::sizeClassOf(bytes.size());
  if (state.sizeClass == 0) {
    LoadOutcome out;
    out.refusal = LoadRefusal::UnsupportedSize;
    return out;
  }
  return readImage(bytes, state, model, spinner);
}

OpenedImage openImage(HeldBytes bytes, std::string name, const OpenOptions& options) {
  OpenedImage image;
  image.name = std::move(name);
  image.held = std::move(bytes);
  image.outcome = openImageInto(image.state, image.model, image.held, options.spinner);
  if (image.accepted()) takeSystemSegmentValues(image.state, options.dateOption);
  return image;
}

void applyBatchMessage(OpenedImage& image, std::string_view message) {
  ImageState& state = image.state;
  if (state.systemSegment.size() < size_t(layout::kMessageText) + layout::kMessageMaxLength + 1) return;
  std::string_view text = message.substr(0, std::min(message.size(), message.find('\0')));
  text = text.substr(0, std::min<size_t>(text.size(), layout::kMessageMaxLength));
  // The message's whole place holds the text and zeros behind it, so no
  // byte of a longer old message stays; the text is the settings' edit,
  // which takes any text of at most 79 bytes without a zero byte.
  for (size_t i = 0; i <= size_t(layout::kMessageMaxLength); ++i)
    state.systemSegment[layout::kMessageText + i] = i < text.size() ? uint8_t(text[i]) : 0;
  applySetting({state, image.model}, "message", quotedSettingText(text));
}
