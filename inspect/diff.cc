#include "diff.h"

#include <algorithm>
#include <string>
#include <vector>

#include "image_file.h"
#include "inspect_status.h"
#include "inspect_text.h"
#include "node_walk.h"
#include "output_form.h"
#include "page_file.h"
#include "payload.h"
#include "report.h"
#include "report_form.h"
#include "shown_text.h"
#include "size_report.h"
#include "text_diff.h"

namespace {

// One image of the comparison, and what was read of it.
struct DiffSide {
  const ImageSource* source;
  DiffImage image;      // what was read
  std::string failure;  // why it could not be read, once it could not
};

// Reads a piece of one image at any offset, for the second reading.
struct PieceReader {
  const DiffSide* side;
  bool ahead;  // fills its buffer from where it is asked on: for what is read in image order
  std::vector<std::uint8_t> buffer;
  std::uint64_t start;  // the image offset of buffer's first byte
  std::size_t length;   // the bytes buffer holds
};

PieceReader piece_reader(const DiffSide& side, const bool ahead) {
  const auto size = static_cast<std::size_t>(
      std::min<std::uint64_t>(IMAGE_BUFFER_SIZE, std::max<std::uint64_t>(side.image.size, 1)));
  return {&side, ahead, std::vector<std::uint8_t>(size), 0, 0};
}

// Sets piece and length to between 1 and wanted bytes of the image at offset, which is inside
// it. Returns INSPECT_OK, or INSPECT_FAILED with failure set.
int piece_at(PieceReader* const reader, const std::uint64_t offset, const std::size_t wanted,
             const std::uint8_t** const piece, std::size_t* const length,
             std::string* const failure) {
  if (offset < reader->start || offset >= reader->start + reader->length) {
    const DiffSide& side = *reader->side;
    const std::uint64_t left = side.image.size - offset;
    const std::uint64_t count = std::min<std::uint64_t>(
        reader->buffer.size(), reader->ahead ? left : std::min<std::uint64_t>(wanted, left));
    const std::int64_t got = side.source->read_at(reader->buffer.data(),
                                                  static_cast<std::size_t>(count), offset, failure);
    if (got <= 0) {
      if (got == 0) *failure = ended_early(offset, side.image.size);
      return INSPECT_FAILED;
    }
    reader->start = offset;
    reader->length = static_cast<std::size_t>(got);
  }
  const auto at = static_cast<std::size_t>(offset - reader->start);
  *piece = reader->buffer.data() + at;
  *length = std::min(wanted, reader->length - at);
  return INSPECT_OK;
}

// Copies the length bytes of the image at offset to bytes. Returns INSPECT_OK, or INSPECT_FAILED
// with failure set.
int read_exactly(PieceReader* const reader, const std::uint64_t offset, std::uint8_t* const bytes,
                 const std::size_t length, std::string* const failure) {
  for (std::size_t done = 0; done < length;) {
    const std::uint8_t* piece = nullptr;
    std::size_t got = 0;
    if (piece_at(reader, offset + done, length - done, &piece, &got, failure) != INSPECT_OK) {
      return INSPECT_FAILED;
    }
    std::copy(piece, piece + got, bytes + done);
    done += got;
  }
  return INSPECT_OK;
}

void name_problem(const DiffSide& side, const std::string& text, std::FILE* const errors) {
  print_message(errors, side.image.name + ": " + text);
}

// Walks the image of side once: keeps a record of each node, follows its key, verifies it, and
// names each problem on errors, an image longer than the budget among them. Returns INSPECT_OK,
// or INSPECT_FAILED with side->failure set.
int read_nodes(DiffSide* const side, const DiffOutputs& outputs, std::FILE* const errors) {
  DiffImage& image = side->image;
  image.size = side->source->size;
  image.chain = start_key_chain();
  NodeVisitor visitor;
  visitor.begins = [&image](const ImageNode& node) {
    follow_key(&image.chain, node.index, node.descriptor);
    image.nodes.push_back(diff_node(node));
  };
  // Digested only: the payloads are compared at the second reading.
  visitor.payload = [&image](const ImageNode&, const std::uint8_t* const piece,
                             const std::size_t length, std::uint64_t) {
    image.nodes.back().digest = digest(image.nodes.back().digest, piece, length);
  };
  visitor.ends = [side, errors, &image](const ImageNode& node) {
    for (std::size_t i = 0; i < node.problem_count; ++i) {
      name_problem(*side, describe_problem(node.problems[i], &node.descriptor).text, errors);
    }
    image.problem_count += node.problem_count;
  };
  image.tail_digest = DIGEST_START;
  visitor.tail = [&image](const std::uint8_t* const piece, const std::size_t length,
                          std::uint64_t) {
    image.tail_digest = digest(image.tail_digest, piece, length);
  };
  const WalkResult walked = walk_image_nodes(*side->source, visitor);
  if (walked.end != WalkEnd::COMPLETE) {
    side->failure = walk_failure(walked, image.size);
    return INSPECT_FAILED;
  }
  if (walked.has_tail_problem) {
    name_problem(*side, describe_problem(walked.tail_problem, nullptr).text, errors);
    ++image.problem_count;
  }
  if (outputs.has_budget && image.size > outputs.budget) {
    const InspectProblem over{RULE_MAX_SIZE, walked.node_count, outputs.budget, outputs.budget,
                              image.size};
    name_problem(*side, describe_problem(over, nullptr).text, errors);
    ++image.problem_count;
  }
  image.tail_offset = walked.tail_offset;
  image.padding = walked.padding;
  return INSPECT_OK;
}

// The second reading of both images, a piece at a time.
struct Comparison {
  DiffSide* old_side;
  DiffSide* new_side;
  PieceReader old_in_order;  // OLD's nodes of pairs in order, which come in image order
  PieceReader old_moved;     // OLD's nodes of moved pairs, anywhere
  PieceReader new_in_order;
  std::vector<std::uint8_t> old_plain;
  std::vector<std::uint8_t> new_plain;
};

// Marks side as changed since its first reading. Returns INSPECT_FAILED.
int changed(DiffSide* const side) {
  side->failure = CHANGED_WHILE_READ;
  return INSPECT_FAILED;
}

// A stretch of one image read at the second reading: a payload, or the bytes after the nodes.
struct Stretch {
  PieceReader* reader;
  std::uint64_t offset;   // its first byte in the image
  std::uint64_t length;   // its bytes
  std::uint32_t key;      // the key it is stored under: 0 for plain bytes
  std::uint32_t* digest;  // where its bytes are added
  std::string* failure;   // why its image could not be read
};

// Reads both stretches to their ends, a piece at a time, adding every byte to its digest, and
// finds the first byte at which they differ, decrypted each with its own key where the keys
// differ, or where the shorter ends. Returns INSPECT_OK, or INSPECT_FAILED with a failure set.
int compare_stretches(Comparison* const c, const Stretch& old_stretch, const Stretch& new_stretch,
                      bool* const differs, std::uint64_t* const first_difference) {
  const std::uint64_t common = std::min(old_stretch.length, new_stretch.length);
  const std::uint64_t longest = std::max(old_stretch.length, new_stretch.length);
  const bool same_key = old_stretch.key == new_stretch.key;
  *differs = false;
  for (std::uint64_t at = 0; at < longest;) {
    const std::uint64_t end = at < common ? common : longest;
    auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, IMAGE_BUFFER_SIZE));
    const std::uint8_t* pieces[2] = {nullptr, nullptr};
    std::size_t length = 0;
    const Stretch* const stretches[2] = {&new_stretch, &old_stretch};
    for (std::size_t side = 0; side < 2; ++side) {
      const Stretch& stretch = *stretches[side];
      if (at >= stretch.length) continue;
      // The second piece of the common part is asked for no more than the first gave.
      if (piece_at(stretch.reader, stretch.offset + at, wanted, &pieces[side], &length,
                   stretch.failure) != INSPECT_OK) {
        return INSPECT_FAILED;
      }
      wanted = length;
    }
    for (std::size_t side = 0; side < 2; ++side) {
      if (pieces[side] != nullptr) {
        *stretches[side]->digest = digest(*stretches[side]->digest, pieces[side], length);
      }
    }
    const std::uint8_t* old_bytes = pieces[1];
    const std::uint8_t* new_bytes = pieces[0];
    if (at < common && !*differs) {
      // Under one key the stored bytes differ where the plain bytes do.
      if (!same_key) {
        c->old_plain.assign(old_bytes, old_bytes + length);
        c->new_plain.assign(new_bytes, new_bytes + length);
        crypt_payload(c->old_plain.data(), length, session_key_at(old_stretch.key, at));
        crypt_payload(c->new_plain.data(), length, session_key_at(new_stretch.key, at));
        old_bytes = c->old_plain.data();
        new_bytes = c->new_plain.data();
      }
      const auto differing = std::mismatch(old_bytes, old_bytes + length, new_bytes);
      if (differing.first != old_bytes + length) {
        *differs = true;
        *first_difference = at + static_cast<std::uint64_t>(differing.first - old_bytes);
      }
    }
    at += length;
  }
  if (!*differs && old_stretch.length != new_stretch.length) {
    *differs = true;
    *first_difference = common;
  }
  return INSPECT_OK;
}

// Reads a pair again, descriptors and payloads: new_node->other_fields and first_difference say
// where they differ, and each must be what the first reading digested. Returns INSPECT_OK, or
// INSPECT_FAILED with the failing side's failure set.
int compare_pair(Comparison* const c, PieceReader* const old_reader, const DiffNode& old_node,
                 DiffNode* const new_node) {
  std::uint8_t old_bytes[NODE_DESCRIPTOR_SIZE];
  std::uint8_t new_bytes[NODE_DESCRIPTOR_SIZE];
  if (read_exactly(old_reader, old_node.offset, old_bytes, NODE_DESCRIPTOR_SIZE,
                   &c->old_side->failure) != INSPECT_OK ||
      read_exactly(&c->new_in_order, new_node->offset, new_bytes, NODE_DESCRIPTOR_SIZE,
                   &c->new_side->failure) != INSPECT_OK) {
    return INSPECT_FAILED;
  }
  note_other_fields(parse_node_descriptor(old_bytes), parse_node_descriptor(new_bytes), new_node);
  std::uint32_t old_digest = digest(DIGEST_START, old_bytes, sizeof old_bytes);
  std::uint32_t new_digest = digest(DIGEST_START, new_bytes, sizeof new_bytes);
  // A payload that is not all in its image is no payload to compare: the bytes after the nodes
  // hold it.
  const bool whole = old_node.is_whole && new_node->is_whole;
  bool differs = false;
  std::uint64_t first_difference = 0;
  if (compare_stretches(
          c,
          {old_reader, old_node.offset + NODE_DESCRIPTOR_SIZE, old_node.payload_length,
           old_node.session_key, &old_digest, &c->old_side->failure},
          {&c->new_in_order, new_node->offset + NODE_DESCRIPTOR_SIZE, new_node->payload_length,
           new_node->session_key, &new_digest, &c->new_side->failure},
          &differs, &first_difference) != INSPECT_OK) {
    return INSPECT_FAILED;
  }
  if (old_digest != old_node.digest) return changed(c->old_side);
  if (new_digest != new_node->digest) return changed(c->new_side);
  if (whole && differs) new_node->first_difference = static_cast<std::uint32_t>(first_difference);
  return INSPECT_OK;
}

// The bytes after the nodes of both images, read again and compared; each must be what the first
// reading digested. Returns INSPECT_OK, or INSPECT_FAILED with the failing side's failure set.
int compare_tails(Comparison* const c, DiffTail* const tail) {
  const DiffImage& old_image = c->old_side->image;
  const DiffImage& new_image = c->new_side->image;
  *tail = {old_image.tail_offset,
           old_image.size - old_image.tail_offset,
           new_image.tail_offset,
           new_image.size - new_image.tail_offset,
           false,
           0,
           old_image.padding,
           new_image.padding,
           false};
  std::uint32_t old_digest = DIGEST_START;
  std::uint32_t new_digest = DIGEST_START;
  if (compare_stretches(c,
                        {&c->old_in_order, tail->old_offset, tail->old_length, 0, &old_digest,
                         &c->old_side->failure},
                        {&c->new_in_order, tail->new_offset, tail->new_length, 0, &new_digest,
                         &c->new_side->failure},
                        &tail->differs, &tail->first_difference) != INSPECT_OK) {
    return INSPECT_FAILED;
  }
  if (old_digest != old_image.tail_digest) return changed(c->old_side);
  if (new_digest != new_image.tail_digest) return changed(c->new_side);
  return INSPECT_OK;
}

// Compares the descriptors and payloads of every pair and the bytes after the nodes, and makes
// sure neither image was written meanwhile.
int compare_pairs(DiffSide* const old_side, DiffSide* const new_side, DiffTail* const tail) {
  Comparison c{old_side,
               new_side,
               piece_reader(*old_side, true),
               piece_reader(*old_side, false),
               piece_reader(*new_side, true),
               {},
               {}};
  for (DiffNode& new_node : new_side->image.nodes) {
    if (new_node.partner == NO_PARTNER) continue;
    const DiffNode& old_node = old_side->image.nodes[static_cast<std::size_t>(new_node.partner)];
    PieceReader* const old_reader = new_node.moved ? &c.old_moved : &c.old_in_order;
    if (compare_pair(&c, old_reader, old_node, &new_node) != INSPECT_OK) return INSPECT_FAILED;
  }
  if (compare_tails(&c, tail) != INSPECT_OK) return INSPECT_FAILED;
  // A file that was written meanwhile, even at the same size, may have given the two readings
  // different bytes.
  for (DiffSide* const side : {old_side, new_side}) {
    if (side->source->has_changed()) return changed(side);
  }
  return INSPECT_OK;
}

// The third reading, as the differences are written: the payloads of texts whose content
// changed, each read again whole (they are small) and checked against the first reading's digest.
struct TextReading {
  DiffSide* old_side;
  DiffSide* new_side;
  PieceReader old_reader;
  PieceReader new_reader;
};

// Reads node's descriptor and payload again into plain, the payload decrypted, and makes sure
// they are what the first reading digested. Returns INSPECT_OK, or INSPECT_FAILED with side's
// failure set.
int read_plain_again(PieceReader* const reader, DiffSide* const side, const DiffNode& node,
                     std::string* const plain) {
  std::vector<std::uint8_t> bytes(NODE_DESCRIPTOR_SIZE + node.payload_length);
  if (read_exactly(reader, node.offset, bytes.data(), bytes.size(), &side->failure) != INSPECT_OK) {
    return INSPECT_FAILED;
  }
  if (digest(DIGEST_START, bytes.data(), bytes.size()) != node.digest) return changed(side);
  std::uint8_t* const payload = bytes.data() + NODE_DESCRIPTOR_SIZE;
  crypt_payload(payload, node.payload_length, node.session_key);
  plain->assign(reinterpret_cast<const char*>(payload), node.payload_length);
  return INSPECT_OK;
}

// With entry a pair whose content changed and both texts, sets text to their diff and
// has_text. Returns INSPECT_OK, or INSPECT_FAILED with a failure set.
int diff_texts_of(TextReading* const r, const DiffEntry& entry, TextDiff* const text,
                  bool* const has_text) {
  *has_text = false;
  if (content_change(entry) != CONTENT_CHANGED ||
      entry.old_node->payload_length > TEXT_SIZE_LIMIT ||
      entry.new_node->payload_length > TEXT_SIZE_LIMIT) {
    return INSPECT_OK;
  }
  std::string old_plain;
  std::string new_plain;
  if (read_plain_again(&r->old_reader, r->old_side, *entry.old_node, &old_plain) != INSPECT_OK ||
      read_plain_again(&r->new_reader, r->new_side, *entry.new_node, &new_plain) != INSPECT_OK) {
    return INSPECT_FAILED;
  }
  const auto is_plain_text = [](const std::string& plain) {
    return is_text(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
  };
  if (!is_plain_text(old_plain) || !is_plain_text(new_plain)) return INSPECT_OK;
  *text = diff_texts(old_plain, new_plain);
  *has_text = true;
  return INSPECT_OK;
}

// Names the side that could not be read on errors.
int failed(const DiffSide* const sides, const std::size_t count, std::FILE* const errors) {
  for (std::size_t i = 0; i < count; ++i) {
    if (sides[i].failure.empty()) continue;
    print_message(errors,
                  "cannot read " + sides[i].image.name + ": " + shown_text(sides[i].failure));
  }
  return INSPECT_FAILED;
}

}  // namespace

int compare_images(const DiffSource& old_source, const DiffSource& new_source,
                   const DiffOutputs& outputs, const std::int64_t now, std::FILE* const out,
                   std::FILE* const errors) {
  const DiffForm& form = *outputs.form;
  DiffSide sides[2] = {{old_source.source, {}, ""}, {new_source.source, {}, ""}};
  sides[0].image.name = old_source.name;
  sides[1].image.name = new_source.name;
  for (DiffSide& side : sides) {
    if (read_nodes(&side, outputs, errors) != INSPECT_OK) return failed(sides, 2, errors);
  }
  DiffImage& old_image = sides[0].image;
  DiffImage& new_image = sides[1].image;
  pair_nodes(&old_image.nodes, &new_image.nodes);
  DiffTail tail{};
  if (compare_pairs(&sides[0], &sides[1], &tail) != INSPECT_OK) return failed(sides, 2, errors);

  ReportOutput output{out, false, "", outputs.tally};
  DiffReport report{&old_image, &new_image, now, 0};
  // Each part to standard output, then to the page.
  const auto difference = [&](const DiffEntry& difference_entry) {
    form.difference(report, difference_entry, &output);
    if (outputs.page != nullptr)
      outputs.page->difference(report, difference_entry, outputs.page_out);
    ++report.difference_count;
  };
  DiffWalk walk{};
  DiffEntry entry;
  TextReading texts{&sides[0], &sides[1], piece_reader(sides[0], false),
                    piece_reader(sides[1], false)};
  while (next_difference(old_image.nodes, new_image.nodes, &walk, &entry)) {
    TextDiff text;
    bool has_text = false;
    // What was written so far stays, without the summary that would be the verdict. Once the
    // report can no longer be written, the texts are not read again to show it.
    if (!output.failed && diff_texts_of(&texts, entry, &text, &has_text) != INSPECT_OK) {
      return failed(sides, 2, errors);
    }
    entry.text = has_text ? &text : nullptr;
    difference(entry);
  }
  if (tail.differs) {
    tail.nodes_differ = report.difference_count > 0;
    difference(tail_entry(tail));
  }
  form.end(report, &output);
  if (outputs.page != nullptr) outputs.page->end(report, outputs.page_out);
  const bool differs =
      report.difference_count > 0 || old_image.problem_count > 0 || new_image.problem_count > 0;
  return end_report(differs ? INSPECT_PROBLEMS : INSPECT_OK, &output, errors);
}

int diff_images(const InspectOptions& options, const std::int64_t now, std::FILE* const out,
                std::FILE* const errors) {
  ImageFile files[2];
  const NativeString* const paths[2] = {&options.image, &options.new_image};
  for (std::size_t i = 0; i < 2; ++i) {
    std::string error;
    if (open_image(*paths[i], &files[i], &error) != INSPECT_OK) {
      print_message(errors, error);
      if (i == 1) files[0].source.close();
      return INSPECT_FAILED;
    }
  }
  const OutputForm forms = output_form(options);
  SizeTally tally{};
  tally.image = {"", 0, options.has_max_size, options.max_size};
  SizeTally page_tally{};
  page_tally.image = tally.image;
  PageFile page{};
  ReportOutput page_out{nullptr, false, "", &page_tally};
  const DiffOutputs outputs{forms.diff,           forms.keeps_sizes ? &tally : nullptr,
                            options.has_max_size, options.max_size,
                            forms.page_diff,      &page_out};
  if (forms.page_diff != nullptr) {
    const FileIdentity identities[2] = {files[0].identity, files[1].identity};
    std::string error;
    if (open_page(options.html_path, identities, 2, &page, &page_tally, &error) != INSPECT_OK) {
      print_message(errors, error);
      for (ImageFile& file : files) file.source.close();
      return INSPECT_FAILED;
    }
  }
  int status =
      compare_images({&files[0].source, image_name(options.image)},
                     {&files[1].source, image_name(options.new_image)}, outputs, now, out, errors);
  if (forms.page_diff != nullptr) {
    status = std::max(status, finish_page(&page, &page_out, errors));
  }
  for (ImageFile& file : files) file.source.close();
  return status;
}
