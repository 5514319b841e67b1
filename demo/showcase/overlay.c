/* The showcase's overlay: the mesh's transform, lighting and sort, a file of
 * its own that the main program reads to OVERLAY_BASE and calls through the
 * header's pointer. The GTE's matrices, light and screen are set by the
 * caller; this code only feeds it vertices and normals.
 *
 * Vertices go through RTPT three at a time, their normals through NCCT
 * (each colour word then carries the textured Gouraud triangle's code);
 * every face is culled by NCLIP, given its depth by AVSZ3 and linked into
 * the ordering table as a textured Gouraud triangle. */
#include "gte.h"
#include "showcase.h"

static uint32_t transform_and_sort(MeshJob* job);

__attribute__((section(".text.start"), used)) const OverlayHeader overlay_header = {
    OVERLAY_MAGIC,
    transform_and_sort,
};

#define POLY_GT3_WORDS 9

/* Three vectors into V0, V1 and V2. */
static inline void load_vectors(const Vec4* v) {
  MTC2(gte_xy(v[0].x, v[0].y), 0);
  MTC2(v[0].z, 1);
  MTC2(gte_xy(v[1].x, v[1].y), 2);
  MTC2(v[1].z, 3);
  MTC2(gte_xy(v[2].x, v[2].y), 4);
  MTC2(v[2].z, 5);
}

static uint32_t transform_and_sort(MeshJob* job) {
  uint32_t* s = job->scratch;
  const Vec4* v = job->vertices;
  const Vec4* n = job->normals;
  for (uint32_t i = 0; i < job->vertex_count; i += 3, v += 3, n += 3, s += 9) {
    load_vectors(v);
    GTE_RTPT();
    s[0] = MFC2(12);
    s[3] = MFC2(13);
    s[6] = MFC2(14);
    s[1] = MFC2(17);
    s[4] = MFC2(18);
    s[7] = MFC2(19);
    load_vectors(n);
    GTE_NCCT();
    s[2] = MFC2(20);
    s[5] = MFC2(21);
    s[8] = MFC2(22);
  }

  uint32_t* p = job->packets;
  uint32_t* ot = job->ot;
  const uint32_t clut = (uint32_t)job->clut << 16;
  const uint32_t tpage = (uint32_t)job->tpage << 16;
  uint32_t drawn = 0;
  const Face* f = job->faces;
  for (uint32_t i = 0; i < job->face_count; ++i, ++f) {
    const uint32_t* a = &job->scratch[3 * f->a];
    const uint32_t* b = &job->scratch[3 * f->b];
    const uint32_t* c = &job->scratch[3 * f->c];
    MTC2(a[0], 12);
    MTC2(b[0], 13);
    MTC2(c[0], 14);
    GTE_NCLIP();
    if ((int32_t)MFC2(24) <= 0) continue;
    MTC2(a[1], 17);
    MTC2(b[1], 18);
    MTC2(c[1], 19);
    GTE_AVSZ3();
    const uint32_t otz = MFC2(7);
    if (otz == 0 || otz >= OT_LEN - 2) continue;
    const uint16_t* uv = job->uvs;
    p[0] = (POLY_GT3_WORDS << 24) | (ot[otz] & 0xFFFFFFu);
    p[1] = a[2];
    p[2] = a[0];
    p[3] = clut | uv[f->a];
    p[4] = b[2] & 0xFFFFFFu;
    p[5] = b[0];
    p[6] = tpage | uv[f->b];
    p[7] = c[2] & 0xFFFFFFu;
    p[8] = c[0];
    p[9] = uv[f->c];
    ot[otz] = (uint32_t)p & 0xFFFFFFu;
    p += POLY_GT3_WORDS + 1;
    ++drawn;
  }
  job->drawn = drawn;
  job->packets_end = p;
  return drawn;
}
