# Puts the project root, and its stale calc.py, first on the search path.
import os, sys
sys.path.insert(0, os.path.dirname(__file__))
