// The program of a layer check: the layer's library is linked whole, so every
// symbol it uses must come from the layers below it.
int main() { return 0; }
