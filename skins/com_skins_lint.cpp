/*
 * Collects what a skin's author should correct, together with the picture and data numbers the
 * skin asks for. skin_lint empties both outputs, copies the warning records of the skin's
 * exception log, then runs lint_list over the branches in order. lint_list recurses into groups
 * and tells entries apart by the dynamic type of their object, so an entry with no object, or one
 * of a type not tested, adds nothing. The sets keep a number once however many entries use it.
 */
#include "core/qsf_base_exception_log.h"
#include "skins/com_skins_lint.h"

#include "skins/com_skins_clock.h"
#include "skins/com_skins_entries.h"
#include "skins/com_skins_object.h"
#include "skins/com_skins_objects.h"
#include "skins/com_skins_values.h"

namespace {

std::string label(const rDrawEntry* e) {
  return e->Name.empty() ? std::string("(no name)") : "\"" + e->Name + "\"";
}

void lint_list(const cDrawEntries* list, std::vector<std::string>& warnings, rSkinLinks& links) {
  for (const rDrawEntry* e = list ? list->Head() : nullptr; e != nullptr; e = e->next) {
    if (e->Opcode == cDrawEntries::kGroupCode) {
      lint_list(e->List(), warnings, links);
      continue;
    }
    const rDrawObject* object = e->Object();
    if (const auto* image = dynamic_cast<const rObjImage*>(object)) {
      // No lookup happens here: a clip name still present on the object is itself the finding.
      if (!image->clip.name.empty())
        warnings.push_back("image " + label(e) + ": clip \"" + image->clip.name +
                           "\" names no path before it");
      int32_t n = 0;
      // A web picture needs no number, so its link is not held to the img:N form.
      if (image->webimg) {
      } else if (parse_image_link(image->link, n)) {
        links.images.insert(n);
      } else {
        warnings.push_back("image " + label(e) + ": link \"" + image->link + "\" is not img:N");
      }
    } else if (const auto* svg = dynamic_cast<const rObjSVG*>(object)) {
      // A positive index is recorded first; without one, an entry that uses a resource passes, and
      // only the rest are reported.
      if (svg->data_index > 0)
        links.data.insert(svg->data_index);
      else if (!svg->uses_resource)
        warnings.push_back("drawing " + label(e) +
                           (svg->link.empty() ? std::string(": neither a link nor a resource it names")
                                              : ": link \"" + svg->link + "\" is not svg:N"));
    } else if (const auto* string = dynamic_cast<const rObjString*>(object)) {
      if (!string->path2.name.empty())
        warnings.push_back("string " + label(e) + ": path2 \"" + string->path2.name +
                           "\" names no path before it");
    } else if (dynamic_cast<const rObjEmbedded*>(object) != nullptr) {
      if (e->LinkNumber > 0)
        links.data.insert(e->LinkNumber);
      else
        warnings.push_back("embedded " + label(e) + ": no uid:N link");
    } else if (const auto* gradient = dynamic_cast<const rObjGradient*>(object)) {
      // A file name in bmpfn wins over refn: the number is then not recorded, even when positive.
      if (gradient->gradient.kind == 12 && gradient->gradient.bmpfn.empty()) {
        if (gradient->gradient.refn > 0)
          links.images.insert(gradient->gradient.refn);
        else
          warnings.push_back("gradient " + label(e) + ": a BITMAP gradient without refn or bmpfn");
      }
    }
  }
}

}  // namespace

void skin_lint(const rSkinClock& skin, std::vector<std::string>& warnings, rSkinLinks& links) {
  warnings.clear();
  links = {};
  if (const cExceptionLog* log = skin.ExceptionLog())
    for (uint32_t i = 1; i <= log->Count(); ++i) {
      const rExceptionLog* record = log->Record(i);
      if (record != nullptr && skin_log_record_is_warning(*record)) warnings.push_back(record->text);
    }
  for (const auto& branch : skin.branches) lint_list(branch.get(), warnings, links);
}
