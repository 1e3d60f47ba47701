#!/bin/bash
# After training: export, keep a compact checkpoint per model, evaluate,
# write the reference vectors and check everything.
set -e
cd "$(dirname "$0")"
/usr/bin/python3 export.py
/usr/bin/python3 -c "import trainer; trainer.compact_checkpoint('face_detector'); trainer.compact_checkpoint('face_landmark')"
/usr/bin/python3 evaluate.py > report/evaluate.log 2>&1 || { tail -20 report/evaluate.log; exit 1; }
/usr/bin/python3 check_weights.py
/usr/bin/python3 -m unittest -q test_models test_data
# the C++ tests' fixtures computed with the new weights
/usr/bin/python3 ../tools/make_heldout_fixture.py ../../tests/face_models/data
/usr/bin/python3 make_test_face.py
