; One million INT 81h round trips through a guest handler (INC BX; IRET) that the program
; puts in the vector table itself. DX:AX = 0 at the end.
        bits 16
        org 0
        xor ax, ax
        mov es, ax
        mov word [es:81h*4], handler
        mov [es:81h*4+2], cs
        mov si, 1000
outer:  mov cx, 1000
inner:  int 81h
        loop inner
        dec si
        jnz outer
        xor ax, ax
        xor dx, dx
        hlt
handler:
        inc bx
        iret
