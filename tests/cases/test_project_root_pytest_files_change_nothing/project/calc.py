# Left from before the bug: only the fresh module may be imported.
def inc(x):
    return x + 1
