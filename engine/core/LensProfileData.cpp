// The lens profiles compiled into the library.
//
// Five profiles carry everything the loader needs (ids, light-falloff and
// chromatic-aberration curves); two more show the profiles it passes by: one
// recognised by name only (no ids) and one without chromatic-aberration
// curves. Members the loader does not read (ranges, revision, distortion and
// blur curves) are kept so that the text has the full profile form.
#include "engine/core/LensProfileData.h"

// A raw string with its own delimiter lets the JSON keep its quotes and brackets unescaped, and
// the text starts with the newline after the opening parenthesis. Falloff deepens at wider
// apertures: on the first profile at x 34, the 2.8 curve gives -1.6015 (about a third of the
// centre brightness, since 2 to the power -1.6 is near 0.33) and the 11 curve gives -0.2621. Red
// shifts are positive and blue shifts negative in every curve here. A few profiles give a single
// curve as an object rather than as a one-element array.
const char gLensProfiles[] = R"lensprofiles(
[
  {
    "@ID": "3C1F0A52-7B9E-4D21-9A6C-1E5B2F704A11",
    "@type": "Prime",
    "brand": "Ostrel",
    "mount": "LS",
    "fullName": "Ostrel LS 80mm f/2.8 II",
    "shortName": "LS 80 II",
    "creator": "Lens characterisation bench",
    "copyright": "Illustrative profile data",
    "revision": {
      "@ID": "0B7E55A1-2C94-4F3D-8E10-6A2D9C471B02",
      "@date": "2021-03-14",
      "@time": "09:26:53Z"
    },
    "aperture": {"@dependent": "false", "@min": 2.8, "@max": 32},
    "focalLength": {"@dependent": "false", "@min": 80, "@max": 80},
    "focusDistance": {"@dependent": "false", "@min": 700, "@max": "INF"},
    "fileDetectID": {
      "@type": "OSTREL",
      "#text": "N[3,108]S[Ostrel LS 80mm f/2.8 II]"
    },
    "makeID": 3,
    "modelID": 108,
    "lensLightFalloff": [
      {
        "@focalLength": 80,
        "@aperture": 2.8,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.066}, {"x": 16, "y": -0.2799}, {"x": 24, "y": -0.6895}, {"x": 30, "y": -1.1721}, {"x": 34, "y": -1.6015}]
      },
      {
        "@focalLength": 80,
        "@aperture": 4,
        "@focusDistance": 1080,
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.0432}, {"x": 16, "y": -0.1832}, {"x": 24, "y": -0.4513}, {"x": 30, "y": -0.7672}, {"x": 34, "y": -1.0483}]
      },
      {
        "@focalLength": 80,
        "@aperture": 5.6,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.0246}, {"x": 16, "y": -0.1043}, {"x": 24, "y": -0.257}, {"x": 30, "y": -0.4369}, {"x": 34, "y": -0.5969}]
      },
      {
        "@focalLength": 80,
        "@aperture": 8,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.0144}, {"x": 16, "y": -0.0611}, {"x": 24, "y": -0.1504}, {"x": 30, "y": -0.2557}, {"x": 34, "y": -0.3494}]
      },
      {
        "@focalLength": 80,
        "@aperture": 11,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.0108}, {"x": 16, "y": -0.0458}, {"x": 24, "y": -0.1128}, {"x": 30, "y": -0.1918}, {"x": 34, "y": -0.2621}]
      }
    ],
    "chromAberCurve": [
      {
        "@focalLength": 80,
        "@aperture": 2.8,
        "@focusDistance": "INF",
        "redShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": 0.000109}, {"x": 24, "y": 0.000477}, {"x": 33, "y": 0.00108}],
        "blueShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": -7e-06}, {"x": 24, "y": -0.000187}, {"x": 33, "y": -0.00054}]
      },
      {
        "@focalLength": 80,
        "@aperture": 8,
        "@focusDistance": "INF",
        "redShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": 8.5e-05}, {"x": 24, "y": 0.000371}, {"x": 33, "y": 0.00084}],
        "blueShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": -6e-06}, {"x": 24, "y": -0.000156}, {"x": 33, "y": -0.00045}]
      }
    ],
    "lensGeometricAberration": {
      "@focalLength": 80,
      "@focusDistance": "INF",
      "shift": [{"x": 0, "y": 0}, {"x": 20, "y": 0.004}, {"x": 33, "y": 0.013}]
    }
  },
  {
    "@ID": "5D82C6E0-19A3-4B7F-B2E4-7C0D3A9F1E23",
    "@type": "Prime",
    "brand": "Ostrel",
    "mount": "LS",
    "fullName": "Ostrel LS 45mm f/2.8",
    "shortName": "LS 45",
    "creator": "Lens characterisation bench",
    "copyright": "Illustrative profile data",
    "revision": {
      "@ID": "8F13D2B7-6E05-4A9C-93D1-2B7E4C0F5A34",
      "@date": "2021-03-14",
      "@time": "09:26:53Z"
    },
    "aperture": {"@dependent": "false", "@min": 2.8, "@max": 22},
    "focalLength": {"@dependent": "false", "@min": 45, "@max": 45},
    "focusDistance": {"@dependent": "false", "@min": 400, "@max": "INF"},
    "fileDetectID": {
      "@type": "OSTREL",
      "#text": "N[3,104]S[Ostrel LS 45mm f/2.8]"
    },
    "makeID": 3,
    "modelID": 104,
    "lensLightFalloff": {
      "@focalLength": 45,
      "@aperture": 5.6,
      "falloff": [{"x": 0, "y": 0}, {"x": 10, "y": -0.0521}, {"x": 20, "y": -0.228}, {"x": 28, "y": -0.4957}, {"x": 33, "y": -0.7425}]
    },
    "chromAberCurve": [
      {
        "@focalLength": 45,
        "@aperture": 4,
        "@focusDistance": "INF",
        "redShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": 0.000145}, {"x": 24, "y": 0.000636}, {"x": 33, "y": 0.00144}],
        "blueShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": -1.1e-05}, {"x": 24, "y": -0.000281}, {"x": 33, "y": -0.00081}]
      },
      {
        "@focalLength": 45,
        "@aperture": 11,
        "@focusDistance": "INF",
        "redShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": 0.000121}, {"x": 24, "y": 0.00053}, {"x": 33, "y": 0.0012}],
        "blueShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": -9e-06}, {"x": 24, "y": -0.00025}, {"x": 33, "y": -0.00072}]
      }
    ]
  },
  {
    "@ID": "A47E1B93-0C2D-4E68-8F5A-3D9B6C21E745",
    "@type": "Prime",
    "brand": "Ostrel",
    "mount": "LS",
    "fullName": "Ostrel LS 150mm f/3.5",
    "shortName": "LS 150",
    "creator": "Lens characterisation bench",
    "copyright": "Illustrative profile data",
    "revision": {
      "@ID": "C2A9F014-7D3B-4E85-A6C2-9E1F0B3D7856",
      "@date": "2021-03-14",
      "@time": "09:26:53Z"
    },
    "aperture": {"@dependent": "false", "@min": 3.5, "@max": 32},
    "focalLength": {"@dependent": "false", "@min": 150, "@max": 150},
    "focusDistance": {"@dependent": "false", "@min": 1400, "@max": "INF"},
    "fileDetectID": {
      "@type": "OSTREL",
      "#text": "N[3,115]S[Ostrel LS 150mm f/3.5]"
    },
    "makeID": 3,
    "modelID": 115,
    "lensLightFalloff": [
      {
        "@focalLength": 150,
        "@aperture": 3.5,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.0372}, {"x": 16, "y": -0.1577}, {"x": 24, "y": -0.3886}, {"x": 30, "y": -0.6606}, {"x": 34, "y": -0.9027}]
      },
      {
        "@focalLength": 150,
        "@aperture": 5.6,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.0186}, {"x": 16, "y": -0.0789}, {"x": 24, "y": -0.1943}, {"x": 30, "y": -0.3303}, {"x": 34, "y": -0.4513}]
      },
      {
        "@focalLength": 150,
        "@aperture": 11,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.009}, {"x": 16, "y": -0.0382}, {"x": 24, "y": -0.094}, {"x": 30, "y": -0.1598}, {"x": 34, "y": -0.2184}]
      }
    ],
    "chromAberCurve": {
      "@focalLength": 150,
      "@aperture": 5.6,
      "@focusDistance": "INF",
      "redShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": 6e-05}, {"x": 24, "y": 0.000265}, {"x": 33, "y": 0.0006}],
      "blueShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": -5e-06}, {"x": 24, "y": -0.000125}, {"x": 33, "y": -0.00036}]
    },
    "lensRadialBlur": {
      "@aperture": 3.5,
      "radial": [{"x": 0, "y": 1}, {"x": 33, "y": 0.92}],
      "transverse": [{"x": 0, "y": 1}, {"x": 33, "y": 0.88}]
    }
  },
  {
    "@ID": "E19C4A07-5B3F-4D82-9C6E-0A7D2F18B967",
    "@type": "Prime",
    "brand": "Kestrelux",
    "mount": "LS",
    "fullName": "Kestrelux 50mm f/1.8",
    "shortName": "Kestrelux 50",
    "creator": "Lens characterisation bench",
    "copyright": "Illustrative profile data",
    "revision": {
      "@ID": "1D6B3E8A-F402-4C97-B5E3-8A0C2D6F9178",
      "@date": "2021-03-14",
      "@time": "09:26:53Z"
    },
    "aperture": {"@dependent": "false", "@min": 1.8, "@max": 22},
    "focalLength": {"@dependent": "false", "@min": 50, "@max": 50},
    "focusDistance": {"@dependent": "false", "@min": 450, "@max": "INF"},
    "fileDetectID": {
      "@type": "KESTRELUX",
      "#text": "N[21,50]S[Kestrelux 50mm f/1.8]"
    },
    "makeID": 21,
    "modelID": 50,
    "lensLightFalloff": [
      {
        "@focalLength": 50,
        "@aperture": 1.8,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.087}, {"x": 16, "y": -0.3689}, {"x": 24, "y": -0.9089}, {"x": 30, "y": -1.545}, {"x": 34, "y": -2.1111}]
      },
      {
        "@focalLength": 50,
        "@aperture": 2.8,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.0516}, {"x": 16, "y": -0.2188}, {"x": 24, "y": -0.5391}, {"x": 30, "y": -0.9163}, {"x": 34, "y": -1.2521}]
      },
      {
        "@focalLength": 50,
        "@aperture": 4,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.0282}, {"x": 16, "y": -0.1196}, {"x": 24, "y": -0.2946}, {"x": 30, "y": -0.5008}, {"x": 34, "y": -0.6843}]
      },
      {
        "@focalLength": 50,
        "@aperture": 8,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.0132}, {"x": 16, "y": -0.056}, {"x": 24, "y": -0.1379}, {"x": 30, "y": -0.2344}, {"x": 34, "y": -0.3203}]
      }
    ],
    "chromAberCurve": [
      {
        "@focalLength": 50,
        "@aperture": 2.8,
        "@focusDistance": "INF",
        "redShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": 0.000181}, {"x": 24, "y": 0.000795}, {"x": 33, "y": 0.0018}],
        "blueShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": -1.3e-05}, {"x": 24, "y": -0.000343}, {"x": 33, "y": -0.00099}]
      }
    ],
    "geometricAberrationAutoCorrectionLimit": {
      "@barrel": 2,
      "@pincushion": 1
    }
  },
  {
    "@ID": "7F0B2D64-A8C1-4E39-8D7B-5C3E9A06F1B8",
    "@type": "Aerial",
    "brand": "Ostrel",
    "mount": "LS",
    "fullName": "Ostrel LS 240mm f/4.5",
    "shortName": "LS 240",
    "creator": "Lens characterisation bench",
    "copyright": "Illustrative profile data",
    "revision": {
      "@ID": "4A8C1F73-0E6D-4B92-A7F5-D3B0E2C81A49",
      "@date": "2021-03-14",
      "@time": "09:26:53Z"
    },
    "aperture": {"@dependent": "false", "@min": 4.5, "@max": 22},
    "focalLength": {"@dependent": "false", "@min": 240, "@max": 240},
    "focusDistance": {"@dependent": "false", "@min": "INF", "@max": "INF"},
    "@legacyID": 7,
    "@manualQA": "true",
    "note": "Calibrated at infinity only",
    "fileDetectID": {
      "@type": "OSTREL",
      "#text": "N[3,124]S[Ostrel LS 240mm f/4.5]"
    },
    "makeID": 3,
    "modelID": 124,
    "lensLightFalloff": [
      {
        "@focalLength": 240,
        "@aperture": 4.5,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.0228}, {"x": 16, "y": -0.0967}, {"x": 24, "y": -0.2382}, {"x": 30, "y": -0.4049}, {"x": 34, "y": -0.5532}]
      },
      {
        "@focalLength": 240,
        "@aperture": 8,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.0096}, {"x": 16, "y": -0.0407}, {"x": 24, "y": -0.1003}, {"x": 30, "y": -0.1705}, {"x": 34, "y": -0.2329}]
      }
    ],
    "chromAberCurve": [
      {
        "@focalLength": 240,
        "@aperture": 4.5,
        "@focusDistance": "INF",
        "redShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": 4.8e-05}, {"x": 24, "y": 0.000212}, {"x": 33, "y": 0.00048}],
        "blueShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": -4e-06}, {"x": 24, "y": -9.4e-05}, {"x": 33, "y": -0.00027}]
      },
      {
        "@focalLength": 240,
        "@aperture": 8,
        "@focusDistance": "INF",
        "redShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": 3.6e-05}, {"x": 24, "y": 0.000159}, {"x": 33, "y": 0.00036}],
        "blueShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": -2e-06}, {"x": 24, "y": -6.2e-05}, {"x": 33, "y": -0.00018}]
      }
    ]
  },
  {
    "@ID": "92D5E8B1-3F7A-4C06-B1D9-E4A2C7F0386A",
    "@type": "Prime",
    "brand": "Halcyonic",
    "mount": "LS",
    "fullName": "Halcyonic 180mm f/4",
    "shortName": "Halcyonic 180",
    "creator": "Lens characterisation bench",
    "copyright": "Illustrative profile data",
    "revision": {
      "@ID": "B6E0A3D9-18C4-4F7B-9E25-0D4F7A1C6B5E",
      "@date": "2021-03-14",
      "@time": "09:26:53Z"
    },
    "aperture": {"@dependent": "false", "@min": 4, "@max": 32},
    "focalLength": {"@dependent": "false", "@min": 180, "@max": 180},
    "focusDistance": {"@dependent": "false", "@min": 1500, "@max": "INF"},
    "fileDetectID": {
      "@type": "HALCYONIC",
      "#text": "S[Halcyonic 180mm f/4]"
    },
    "lensLightFalloff": [
      {
        "@focalLength": 180,
        "@aperture": 4,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.0264}, {"x": 16, "y": -0.1119}, {"x": 24, "y": -0.2758}, {"x": 30, "y": -0.4688}, {"x": 34, "y": -0.6406}]
      },
      {
        "@focalLength": 180,
        "@aperture": 8,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.0114}, {"x": 16, "y": -0.0483}, {"x": 24, "y": -0.1191}, {"x": 30, "y": -0.2024}, {"x": 34, "y": -0.2766}]
      }
    ],
    "chromAberCurve": {
      "@focalLength": 180,
      "@aperture": 4,
      "@focusDistance": "INF",
      "redShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": 7.2e-05}, {"x": 24, "y": 0.000318}, {"x": 33, "y": 0.00072}],
      "blueShift": [{"x": 0, "y": 0.0}, {"x": 12, "y": -5e-06}, {"x": 24, "y": -0.000125}, {"x": 33, "y": -0.00036}]
    }
  },
  {
    "@ID": "0E4C7B29-D61F-4A83-85BC-9F2E1D0A7C3F",
    "@type": "Prime",
    "brand": "Verdantar",
    "mount": "LS",
    "fullName": "Verdantar 100mm f/2.8",
    "shortName": "Verdantar 100",
    "creator": "Lens characterisation bench",
    "copyright": "Illustrative profile data",
    "revision": {
      "@ID": "6C2F9D0E-4B17-4E58-A3D6-1B8E5F2C9047",
      "@date": "2021-03-14",
      "@time": "09:26:53Z"
    },
    "aperture": {"@dependent": "false", "@min": 2.8, "@max": 32},
    "focalLength": {"@dependent": "false", "@min": 100, "@max": 100},
    "focusDistance": {"@dependent": "false", "@min": 450, "@max": "INF"},
    "@alias": "A47E1B93-0C2D-4E68-8F5A-3D9B6C21E745",
    "fileDetectID": {
      "@type": "VERDANTAR",
      "#text": "N[33,100]S[Verdantar 100mm f/2.8]"
    },
    "makeID": 33,
    "modelID": 100,
    "lensLightFalloff": [
      {
        "@focalLength": 100,
        "@aperture": 2.8,
        "@focusDistance": "INF",
        "falloff": [{"x": 0, "y": 0}, {"x": 8, "y": -0.0486}, {"x": 16, "y": -0.2061}, {"x": 24, "y": -0.5077}, {"x": 30, "y": -0.8631}, {"x": 34, "y": -1.1793}]
      }
    ]
  }
]
)lensprofiles";
